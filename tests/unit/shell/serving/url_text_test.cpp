/*
 * Pins down percent decoding and the parsing of an address's scheme and origin with table-driven
 * cases, each printing its input when it fails.
 */
#include "shell/serving/url_text.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// An escape is decoded only when the percent sign has two hex digits after it. Otherwise the sign
// is kept and scanning resumes at the next character, so %%41 gives %A and a trailing 100% stays
// as is.
TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"%2Fhome%2Fanna%2Fshot%201.jpg", "/home/anna/shot 1.jpg"},
      {"ueber%2duns", "ueber-uns"},
      {"%C3%A4", "\xC3\xA4"},
      {"%00", std::string_view("\0", 1)},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"", ""},
  };
  for (const auto& [encoded, decoded] : cases) EXPECT_EQ(percent_decode(encoded), decoded) << encoded;
}

TEST(UriParts, SchemeAndOriginOfAnAddress) {
  struct Case {
    std::string_view uri;
    std::string_view scheme;
    std::string_view origin;
  };
  // Schemes come back lowercased. An origin exists only for addresses with a host and no user
  // part, and it keeps any port. localhost.evil.example is kept whole rather than cut to
  // localhost. A scheme must start with a letter and contain no space.
  const Case cases[] = {
      {"zarvo://localhost/index.html", "zarvo", "zarvo://localhost"},
      {"zarvo://localhost", "zarvo", "zarvo://localhost"},
      {"HTTP://127.0.0.1:4000/a?b#c", "http", "http://127.0.0.1:4000"},
      {"zarvo://localhost.evil.example/", "zarvo", "zarvo://localhost.evil.example"},
      {"zarvo://user@localhost/", "zarvo", ""},
      {"MailTo:hello@example.com", "mailto", ""},
      {"asset://localhost/%2Ftmp%2Fa.jpg", "asset", "asset://localhost"},
      {"data:text/html,<p>", "data", ""},
      {"about:blank", "about", ""},
      {"1http://x/", "", ""},
      {":x", "", ""},
      {"/relative/path", "", ""},
      {"no scheme:x", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uri_scheme(c.uri), c.scheme) << c.uri;
    EXPECT_EQ(uri_origin(c.uri), c.origin) << c.uri;
  }
}

}  // namespace
}  // namespace zarvo
