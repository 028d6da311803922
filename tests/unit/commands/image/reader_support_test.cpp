#include "commands/image/reader_support.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The limit's sentence and the system's refusal read alike, each naming what needed the memory.
TEST(MemorySentenceTest, TheLimitAndTheSystemRefuseInTheSameWords) {
  const Status beyond_limit = check_buffer_limit("the decoded picture", kDecodeMemoryLimit + 1);
  ASSERT_FALSE(beyond_limit.ok());
  EXPECT_EQ(beyond_limit.error(),
            "Memory limit exceeded: the decoded picture needs 513 MiB, more than the 512 MiB limit");
  EXPECT_TRUE(check_buffer_limit("the decoded picture", kDecodeMemoryLimit).ok());

  // A pebibyte lies beyond the address space of every 64-bit system this runs on.
  const auto refused = reserve_buffer("the RGBA proxy", std::uint64_t{1} << 50);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Memory limit exceeded: the RGBA proxy needs 1073741824 MiB, more than the system could provide");
  const auto reserved = reserve_buffer("the RGBA proxy", 4096);
  ASSERT_TRUE(reserved.ok());
  EXPECT_GE(reserved->size(), 4096u);
}

}  // namespace
}  // namespace zarvo
