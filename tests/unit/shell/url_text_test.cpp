/*
 * Pins the percent decoder from shell/url_text.hpp to the same table of cases as the serving-layer
 * decoder, so both must give identical results.
 */
#include "shell/url_text.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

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

}  // namespace
}  // namespace zarvo
