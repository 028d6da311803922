/*
 * Checks how path_extension and path_stem split the last path component. Also checks how
 * output_path_beside names an output from the source's folder, stem and a suffix, falling back to
 * the given name only when there is no stem.
 */
#include "commands/text/path_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zarvo {
namespace {

TEST(PathPartsTest, ExtensionAndStemFollowTheLastComponent) {
  const struct {
    const char* path;
    // The empty extension of "name." differs from nullopt, and a leading dot on its own starts no
    // extension.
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

TEST(PathPartsTest, OutputsAreNamedByTheSourcesOwnStem) {
  const struct {
    const char* source;
    const char* suffix;
    const char* fallback;
    const char* output;
  } cases[] = {
      {"/d/IMG_0001.CR3", ".xmp", "", "/d/IMG_0001.xmp"},
      {"/d/beach.day.jpeg", ".zarvo.jpg", "zarvo-export", "/d/beach.day.zarvo.jpg"},
      {"/d/.hidden", ".proxy.webp", "proxy", "/d/.hidden.proxy.webp"},
      // Latin-1 and stray bytes stay as they are: the fallback would make two sources share one output.
      {"/d/caf\xe9.jpg", ".proxy.webp", "proxy", "/d/caf\xe9.proxy.webp"},
      {"/d/\x80\xff.JPG", ".zarvo.jpg", "zarvo-export", "/d/\x80\xff.zarvo.jpg"},
      {"/d/IMG.jpg\xe9", ".xmp", "", "/d/IMG.xmp"},
      {"/", ".zarvo.jpg", "zarvo-export", "/zarvo-export.zarvo.jpg"},
      {"IMG_2.png", ".proxy.webp", "proxy", "./IMG_2.proxy.webp"},
  };
  // "IMG.jpg\xe9" loses "jpg\xe9" as its extension, and a relative source with no folder gets "./"
  // as its folder.
  for (const auto& c : cases)
    EXPECT_EQ(output_path_beside(c.source, c.suffix, c.fallback).native(), c.output) << c.source;
}

}  // namespace
}  // namespace zarvo
