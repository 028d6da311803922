// The scheme and origin read from an address the window is asked to go to or a message came from:
// a scheme is a valid one in lower case, an origin is that scheme, "://" and an authority without
// a path, query, fragment or user part.

#include "fuzz/fuzz_support.hpp"
#include "shell/serving/navigation.hpp"
#include "shell/serving/url_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view uri = fuzz::as_text(data, size);
  const std::string scheme = uri_scheme(uri);
  for (const char c : scheme) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    fuzz::require(allowed, "a scheme is lower case letters, digits, '+', '-' and '.'");
  }
  fuzz::require(scheme.empty() || (scheme[0] >= 'a' && scheme[0] <= 'z'), "a scheme begins with a letter");
  fuzz::require(scheme.empty() || (uri.size() > scheme.size() && uri[scheme.size()] == ':'),
                "the scheme ends at a colon");

  const std::string origin = uri_origin(uri);
  if (!origin.empty()) {
    fuzz::require(origin.starts_with(scheme + "://") && origin.size() > scheme.size() + 3,
                  "an origin has an authority");
    fuzz::require(origin.find_first_of("/?#@", scheme.size() + 3) == std::string::npos,
                  "an origin has no path, query, fragment or user");
  }
  if (judge_new_window(uri) == LinkAction::hand_to_system) {
    fuzz::require(scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel",
                  "only web and mail links reach the system");
  }
  fuzz::require(refuses_top_document(uri) == (scheme == "asset"),
                "only local files are refused as documents");
  return 0;
}
