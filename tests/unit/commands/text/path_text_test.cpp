#include "commands/text/path_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zarvo {
namespace {

TEST(PathPartsTest, ExtensionAndStemFollowTheLastComponent) {
  const struct {
    const char* path;
    std::optional<std::string> extension, stem;
  } cases[] = {
      {"/d/IMG_0001.CR3", "CR3", "IMG_0001"},
      {"/d/a.b.nef", "nef", "a.b"},
      {"/d/IMG_0001", std::nullopt, "IMG_0001"},
      {"/d/.hidden", std::nullopt, ".hidden"},
      {"/d/name.", "", "name"},
      {"/", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
    EXPECT_EQ(path_stem(c.path), c.stem) << c.path;
  }
}

}  // namespace
}  // namespace zarvo
