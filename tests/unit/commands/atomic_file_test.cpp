/*
 * Tests AtomicFile and write_file_atomically: a write replaces the target's contents, a file
 * dropped without commit leaves the earlier file as it was, and a failing path reports the
 * system's message followed by its error number. Each test runs in its own temporary folder, and
 * entries() counts everything left there, so any leftover temporary file shows up as a second
 * entry.
 */
#include "commands/platform/atomic_file.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "unit/temp_dir.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  std::size_t entries() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }
  fixtures::TempDir dir_{"atomic"};
};

TEST_F(AtomicFileTest, ReplacesTheTargetAndLeavesNothingElse) {
  std::ofstream(dir_ / "out.xmp") << "earlier";
  ASSERT_TRUE(write_file_atomically(dir_ / "out.xmp", "later").ok());
  EXPECT_EQ(read_all(dir_ / "out.xmp"), "later");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, AnUncommittedFileLeavesTheEarlierFileUntouched) {
  std::ofstream(dir_ / "out.jpg") << "earlier";
  {
    auto file = AtomicFile::create(dir_ / "out.jpg");
    ASSERT_TRUE(file.ok());
    std::fputs("partial", file->stream());
  }  // dropped without commit, as after an encoder failure
  EXPECT_EQ(read_all(dir_ / "out.jpg"), "earlier");
  EXPECT_EQ(entries(), 1u);
}

// "plain" is a regular file, so a path that goes through it as a folder fails with ENOTDIR rather
// than creating anything.
TEST_F(AtomicFileTest, AFolderThatIsAFileGivesTheSystemText) {
  std::ofstream(dir_ / "plain") << "x";
  auto status = write_file_atomically(dir_ / "plain" / "out.xmp", "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Not a directory (os error 20)");
}

TEST_F(AtomicFileTest, AMissingFolderGivesTheSystemText) {
  auto status = write_file_atomically(dir_ / "missing" / "out.xmp", "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zarvo
