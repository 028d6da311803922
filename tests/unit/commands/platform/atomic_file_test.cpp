#include "commands/platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "unit/temp_dir.hpp"
#include "unit/unprivileged_child.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const OutputSentences sentences{"Failed to create", "Failed to write", "Failed to inspect"};

class AtomicFileTest : public ::testing::Test {
 protected:
  std::size_t entries() const {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }
  fixtures::TempDir dir_{"atomic"};
};

TEST_F(AtomicFileTest, ReplacesTheTargetAndLeavesNothingElse) {
  std::ofstream(dir_ / "out.xmp") << "earlier";
  auto size = write_output(dir_ / "out.xmp", "later", sentences);
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(*size, 5u);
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

TEST_F(AtomicFileTest, AFolderThatIsAFileGivesTheSystemText) {
  std::ofstream(dir_ / "plain") << "x";
  auto status = write_output(dir_ / "plain" / "out.xmp", "x", sentences);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(),
            "Failed to create " + (dir_ / "plain" / "out.xmp").native() + ": Not a directory (os error 20)");
}

TEST_F(AtomicFileTest, AMissingFolderGivesTheSystemText) {
  auto status = write_output(dir_ / "missing" / "out.xmp", "x", sentences);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Failed to create " + (dir_ / "missing" / "out.xmp").native() +
                                ": No such file or directory (os error 2)");
}

// A replaced output keeps what the earlier file was.
TEST_F(AtomicFileTest, ThePermissionBitsOfTheEarlierFileStay) {
  for (const auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                          fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
    std::ofstream(dir_ / "out.xmp") << "earlier";
    fs::permissions(dir_ / "out.xmp", mode);
    ASSERT_TRUE(write_output(dir_ / "out.xmp", "later", sentences).ok());
    EXPECT_EQ(fs::status(dir_ / "out.xmp").permissions(), mode);
    EXPECT_EQ(read_all(dir_ / "out.xmp"), "later");
  }
}

// A link planted at an output's name, in a folder others can write to, must not carry the write
// anywhere: it is refused, the link stays as it was and its target is neither changed nor made.
TEST_F(AtomicFileTest, ALinkAtTheOutputsNameIsRefusedAndLeftAsItIs) {
  fs::create_directory(dir_ / "elsewhere");
  std::ofstream(dir_ / "elsewhere" / "real.xmp") << "earlier";
  const struct {
    const char* name;
    std::string link_to;
    bool target_exists;
  } cases[] = {
      {"to a file elsewhere", "elsewhere/real.xmp", true},
      {"dangling", "elsewhere/created.desktop", false},
      {"to an absolute path", (dir_ / "elsewhere" / "authorized_keys").native(), false},
      {"to itself", "out.xmp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(c.link_to, dir_ / "out.xmp");
    auto status = write_output(dir_ / "out.xmp", "later", sentences);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Failed to create " + (dir_ / "out.xmp").native() +
                                  ": it is a symbolic link, which was left as it is");
    EXPECT_EQ(fs::read_symlink(dir_ / "out.xmp"), c.link_to);
    EXPECT_EQ(read_all(dir_ / "elsewhere" / "real.xmp"), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "elsewhere"), fs::directory_iterator()), 1);
    EXPECT_EQ(entries(), 2u) << "a file was left behind";
    fs::remove(dir_ / "out.xmp");
  }
}

// What changes while the data is written must not carry it elsewhere either: a link planted at
// the name is replaced, not followed, and a folder moved away and replaced by a link still gets
// the file it was opened for.
TEST_F(AtomicFileTest, ALinkPlantedWhileTheDataIsWrittenIsNotFollowed) {
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directories(dir_ / "shoot");
  std::ofstream(dir_ / "elsewhere" / "real.xmp") << "earlier";
  const struct {
    const char* name;
    std::function<void()> plant;
    fs::path written;
  } cases[] = {
      {"at the name", [&] { fs::create_symlink("../elsewhere/real.xmp", dir_ / "shoot" / "out.xmp"); },
       dir_ / "shoot" / "out.xmp"},
      {"for the folder",
       [&] {
         fs::rename(dir_ / "shoot", dir_ / "moved");
         fs::create_directory_symlink("elsewhere", dir_ / "shoot");
       },
       dir_ / "moved" / "out.xmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = AtomicFile::create(dir_ / "shoot" / "out.xmp");
    ASSERT_TRUE(file.ok()) << file.error();
    std::fputs("later", file->stream());
    c.plant();
    ASSERT_TRUE(file->commit().ok());
    EXPECT_FALSE(fs::is_symlink(c.written));
    EXPECT_EQ(read_all(c.written), "later");
    EXPECT_EQ(read_all(dir_ / "elsewhere" / "real.xmp"), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "elsewhere"), fs::directory_iterator()), 1);
  }
}

TEST_F(AtomicFileTest, AHardLinkAtTheOutputsNameIsReplacedByANewFile) {
  fs::create_directory(dir_ / "elsewhere");
  std::ofstream(dir_ / "elsewhere" / "real.xmp") << "earlier";
  fs::create_hard_link(dir_ / "elsewhere" / "real.xmp", dir_ / "out.xmp");
  ASSERT_TRUE(write_output(dir_ / "out.xmp", "later", sentences).ok());
  EXPECT_EQ(read_all(dir_ / "out.xmp"), "later");
  EXPECT_EQ(read_all(dir_ / "elsewhere" / "real.xmp"), "earlier");
  EXPECT_EQ(fs::hard_link_count(dir_ / "out.xmp"), 1u);
}

// A photographer's folder may itself be a link (to a card copy, a synced folder): only the
// output's own name is never followed.
TEST_F(AtomicFileTest, AFolderReachedThroughALinkIsWrittenInto) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink("real", dir_ / "linked");
  auto size = write_output(dir_ / "linked" / "out.xmp", "later", sentences);
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(*size, 5u);
  EXPECT_EQ(read_all(dir_ / "real" / "out.xmp"), "later");
}

// The folder lets everyone write, so only the output's own mode refuses the write.
TEST_F(AtomicFileTest, AnOutputTheUserMayNotWriteIsRefused) {
  std::ofstream(dir_ / "out.xmp") << "earlier";
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ / "out.xmp", fs::perms::owner_read);
  const std::string expected =
      "Failed to create " + (dir_ / "out.xmp").native() + ": Permission denied (os error 13)";
  EXPECT_TRUE(fixtures::holds_for_unprivileged_user([&]() -> std::string {
    auto status = write_output(dir_ / "out.xmp", "later", sentences);
    return !status.ok() && status.error() == expected ? ""
           : status.ok()                              ? "the output was written"
                                                      : status.error();
  }));
  EXPECT_EQ(read_all(dir_ / "out.xmp"), "earlier");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, ANameOfTheLongestLengthCanBeWritten) {
  const std::string name = std::string(251, 'n') + ".xmp";  // 255 bytes, the usual file-name limit
  ASSERT_TRUE(write_output(dir_ / name, "later", sentences).ok());
  EXPECT_EQ(read_all(dir_ / name), "later");
  EXPECT_EQ(entries(), 1u);
}

// A write killed after its data got the temporary name leaves that file; the next write of the
// same target removes it, while one still held by a write in progress is waited for.
TEST_F(AtomicFileTest, TheNextWriteRemovesWhatAKilledWriteLeft) {
  std::ofstream(temporary_name_for(dir_ / "out.jpg")) << "left by a killed write";
  ASSERT_TRUE(write_output(dir_ / "out.jpg", "later", sentences).ok());
  EXPECT_EQ(read_all(dir_ / "out.jpg"), "later");
  EXPECT_EQ(entries(), 1u);
  // Another target's temporary name is a different one.
  EXPECT_NE(temporary_name_for(dir_ / "out.jpg"), temporary_name_for(dir_ / "out.xmp"));
  EXPECT_EQ(temporary_name_for(dir_ / std::string(255, 'n')).filename().native().size(),
            temporary_name_for(dir_ / "a").filename().native().size());
}

TEST_F(AtomicFileTest, AnUncommittedFileLeavesNoNameBehind) {
  auto file = AtomicFile::create(dir_ / "new.jpg");
  ASSERT_TRUE(file.ok());
  std::fputs("partial", file->stream());
  EXPECT_FALSE(fs::exists(dir_ / "new.jpg"));
  EXPECT_LE(entries(), 1u);  // at most the locked temporary name where the file system has no unnamed files
}

}  // namespace
}  // namespace zarvo
