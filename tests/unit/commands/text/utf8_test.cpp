#include "commands/text/utf8.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(Utf8Test, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(utf8_lossy("a\xff"
                       "b\xc3\xa9"),
            "a\xEF\xBF\xBD"
            "b\xc3\xa9");
}

TEST(Utf8Test, AnExcerptKeepsWholeCharactersWithinItsBound) {
  const struct {
    std::string_view text;
    std::size_t max_bytes;
    std::string_view excerpt;
  } cases[] = {
      {"abc", 3, "abc"},                  // fits exactly: nothing cut, no ellipsis
      {"abcd", 3, "abc\u2026"},           // cut after the bound
      {"ab\u00e9", 3, "ab\u2026"},        // the two bytes of é would straddle the bound
      {"ab\u00e9", 4, "ab\u00e9"},        // and fit one byte later
      {"a\xff\xfe", 2, "a\uFFFD\u2026"},  // an invalid byte counts as one and is replaced
      {"\U0001F600x", 3, "\u2026"},       // not even the first character fits
      {"", 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf8_excerpt(c.text, c.max_bytes), c.excerpt) << c.text << " in " << c.max_bytes;
}

}  // namespace
}  // namespace zarvo
