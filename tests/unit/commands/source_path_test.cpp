/*
 * Checks resolve_source_path and ensure_supported_extension. resolve_source_path trims surrounding
 * whitespace, Unicode spaces included, resolves the text against the current folder and through
 * links to a canonical regular file, and otherwise answers with a sentence naming the action it
 * was given. ensure_supported_extension matches the last extension without regard to case.
 */
#include "commands/source_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <fstream>

#include "unit/temp_dir.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class SourcePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "photo.jpg") << "x";
    fs::create_symlink(dir_ / "photo.jpg", dir_ / "link.jpg");
    fs::create_directory(dir_ / "folder");
    // A FIFO is neither a file nor a folder, and must be refused with the same sentence as a
    // folder.
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  }
  fixtures::TempDir dir_{"source-path"};
};

TEST_F(SourcePathTest, AcceptsRegularFilesAndResolvesLinks) {
  for (const std::string& text : {(dir_ / "photo.jpg").string(), " \t" + (dir_ / "photo.jpg").string() + "\n",
                                  (dir_ / "link.jpg").string(), (dir_ / "folder/../photo.jpg").string(),
                                  "\u3000" + (dir_ / "photo.jpg").string() + "\u00a0"}) {
    auto resolved = resolve_source_path(text, "EXIF extraction");
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_EQ(*resolved, dir_ / "photo.jpg") << text;
  }
}

TEST_F(SourcePathTest, RelativePathsResolveAgainstTheCurrentFolder) {
  const fs::path before = fs::current_path();
  // The old folder is restored before any assertion, because a failing ASSERT returns at once and
  // would leave the process in the temporary folder.
  fs::current_path(dir_);
  auto resolved = resolve_source_path("photo.jpg", "JPEG export");
  fs::current_path(before);
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(*resolved, dir_ / "photo.jpg");
}

// Whitespace-only text, U+2028 included, counts as empty. A missing file is quoted trimmed, with
// the system's error. A NUL inside the text is refused rather than cutting the path short.
TEST_F(SourcePathTest, RefusalsHaveTheirSentences) {
  const std::string missing = (dir_ / "missing.jpg").string();
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "XMP writing requires a non-empty path."},
      {" \t\r\n\u2028", "XMP writing requires a non-empty path."},
      {"  " + missing + " ", "Failed to resolve source path for XMP writing (" + missing +
                                 "): No such file or directory (os error 2)"},
      {(dir_ / "folder").string(),
       "XMP writing requires a file path, but received " + (dir_ / "folder").string()},
      {(dir_ / "pipe").string(),
       "XMP writing requires a file path, but received " + (dir_ / "pipe").string()},
      {"/tmp/a\0b"s,
       "Failed to resolve source path for XMP writing (/tmp/a\0b): file name contained an unexpected NUL byte"s},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_source_path(c.text, "XMP writing");
    ASSERT_FALSE(resolved.ok()) << c.text;
    EXPECT_EQ(resolved.error(), c.message);
  }
}

// The system opens no path text longer than PATH_MAX - 1 bytes; such a text is refused before it
// is copied, and its sentence quotes only its start, however long the text is.
TEST_F(SourcePathTest, APathTextTheSystemCannotOpenIsRefusedWithItsStart) {
  const std::string name = "photo.jpg";
  // Builds a text of exactly PATH_MAX - 1 bytes naming photo.jpg. The loop adds "./" while the
  // name still fits, which leaves the text at most one byte short, so resize adds zero or one
  // slash.
  std::string longest = dir_.path().native() + "/";
  while (longest.size() + 2 + name.size() <= PATH_MAX - 1) longest += "./";
  longest.resize(PATH_MAX - 1 - name.size(), '/');  // repeated slashes fill what "./" could not
  longest += name;
  ASSERT_EQ(longest.size(), PATH_MAX - 1);
  // The space and newline make the raw text longer than the limit, so the limit applies only after
  // trimming.
  auto resolved = resolve_source_path(" " + longest + "\n", "XMP writing");
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(*resolved, dir_ / "photo.jpg");

  // One text is a single byte over the limit, the other is 100 MiB; each is quoted as its first
  // 120 bytes plus an ellipsis.
  for (const std::string& text : {"/" + longest, "/" + std::string(100u << 20, 'a')}) {
    auto refused = resolve_source_path(text, "XMP writing");
    ASSERT_FALSE(refused.ok());
    const std::string quoted = text.substr(0, 120) + "\u2026";
    EXPECT_EQ(refused.error(), "Failed to resolve source path for XMP writing (" + quoted +
                                   "): File name too long (os error 36)");
  }
}

TEST(SupportedExtensionTest, JpegExportAcceptsOnlyJpgAndJpeg) {
  constexpr std::array<std::string_view, 2> allowed{"jpg", "jpeg"};
  for (const char* name : {"a.jpg", "a.JPG", "a.Jpeg", "a.jpeg", "a.b.JPG"})
    EXPECT_TRUE(ensure_supported_extension(fs::path("/x") / name, allowed, "JPEG export").ok()) << name;
  // ".jpg" is a name with no extension, "a." has an empty one, and "a.jpg.png" is judged by its
  // last extension.
  for (const char* name : {"a.png", "a.jpe", "a.", "a", ".jpg", "a.jpg.png"}) {
    auto status = ensure_supported_extension(fs::path("/x") / name, allowed, "JPEG export");
    ASSERT_FALSE(status.ok()) << name;
    EXPECT_EQ(status.error(), std::string("JPEG export supports only jpg, jpeg files: /x/") + name);
  }
}

}  // namespace
}  // namespace zarvo
