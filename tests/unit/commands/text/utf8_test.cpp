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

}  // namespace
}  // namespace zarvo
