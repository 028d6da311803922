/*
 * Checks that os_error_text puts the system's message for an error number first, followed by the
 * number in brackets.
 */
#include "commands/platform/os_error.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(OsErrorTest, TheSystemMessageThenTheCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zarvo
