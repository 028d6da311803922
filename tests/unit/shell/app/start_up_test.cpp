/*
 * Checks the start-up decisions taken from environment values: whether automation is switched on,
 * and the message given when no display can be opened.
 */
#include "shell/app/start_up.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(StartUp, AutomationIsOnForAnyValueButEmptyAndZero) {
  // Only a null pointer, the empty string and exactly "0" count as off. "00" and " 0" are on
  // because the text is compared whole, not read as a number.
  for (const char* on : {"1", "yes", "00", " 0"}) EXPECT_TRUE(automation_requested(on)) << on;
  EXPECT_FALSE(automation_requested(nullptr));
  EXPECT_FALSE(automation_requested(""));
  EXPECT_FALSE(automation_requested("0"));
}

TEST(StartUp, DisplayFailureSaysWhichDisplayOrThatNoneIsSet) {
  EXPECT_EQ(display_unavailable_reason(":99"), "cannot open display :99");
  EXPECT_EQ(display_unavailable_reason(""), "no display is available (DISPLAY is not set)");
  EXPECT_EQ(display_unavailable_reason(nullptr), "no display is available (DISPLAY is not set)");
}

}  // namespace
}  // namespace zarvo
