// The content-type detector on arbitrary first bytes and paths: the input is the path, a line
// feed and the file's first bytes. Every file gets a type, and the detector looks at no more than
// the bytes it was given.

#include "fuzz/fuzz_support.hpp"
#include "shell/serving/content_type.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view input = fuzz::as_text(data, size);
  const auto feed = input.find('\n');
  const std::string_view path = input.substr(0, feed);
  // A copy of exactly the head's length, so reading past it is an AddressSanitizer finding.
  const std::string head(feed == std::string_view::npos ? std::string_view() : input.substr(feed + 1));

  const auto detected = detect_content_type(head);
  if (detected) fuzz::require(!detected->empty(), "a detected type is not empty");
  fuzz::require(!content_type_for_extension(path).empty(), "every extension has a type");
  const std::string served = content_type_for(head, path);
  fuzz::require(!served.empty(), "every file is served with a type");
  if (!path.ends_with(".svg") && detected) fuzz::require(served == *detected, "the bytes decide first");
  return 0;
}
