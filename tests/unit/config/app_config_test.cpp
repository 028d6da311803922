/*
 * Checks the configuration built into the program. compiled_configuration() returns one value that
 * holds the app config, the package description and a default window icon, and the tests pin each
 * field to the exact value the shell starts with. A further test covers the semantic version
 * parser, which must accept a full version with pre-release and build parts and refuse anything
 * not of the three-number shape.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "unit/tree_paths.hpp"

namespace zarvo {
namespace {

TEST(AppConfig, HoldsTheCompiledInConfiguration) {
  const CompiledConfiguration compiled = compiled_configuration();

  EXPECT_EQ(compiled.config.product_name, "Zarvo Photo Studio");
  EXPECT_EQ(compiled.package.product_name, "Zarvo Photo Studio");
  EXPECT_EQ(compiled.package.package_name, "zarvo-desktop-shell");
  EXPECT_EQ(compiled.package.version.major, 0u);
  EXPECT_EQ(compiled.package.version.minor, 1u);
  EXPECT_EQ(compiled.package.version.patch, 0u);
  EXPECT_TRUE(compiled.package.version.pre_release.empty());
  EXPECT_EQ(compiled.config.identifier, "studio.zarvo.photo");

  ASSERT_EQ(compiled.config.windows.size(), 1u);
  const WindowConfig& window = compiled.config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Zarvo Photo Studio");
  EXPECT_EQ(window.width, 1440);
  EXPECT_EQ(window.height, 960);
  EXPECT_FALSE(compiled.config.security.content_security_policy.has_value());

  const WindowIcon& icon = compiled.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // A 32 by 32 icon at four bytes per pixel gives 32 * 32 * 4 = 4096 bytes of RGBA.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Starting at index 3 and stepping by 4 visits only the alpha byte of each pixel, so every pixel
  // must be fully opaque; i / 4 names the failing pixel.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;

  for (std::string_view icon_file : compiled.config.bundle_icons) {
    // Each bundle icon path is relative to the source tree, so it is joined with
    // fixtures::source_dir before checking that the file exists.
    EXPECT_TRUE(std::filesystem::is_regular_file(fixtures::source_dir / icon_file)) << icon_file;
  }
}

TEST(AppConfig, PermissionListHoldsOneGrant) {
  const auto grants = compiled_configuration().config.security.permission_grants;
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].window, "main");
  EXPECT_EQ(grants[0].permission, "dialog:allow-open");
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
  const auto full = parse_semantic_version("1.20.3-beta.1+build.5");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->minor, 20u);
  EXPECT_EQ(full->pre_release, "beta.1");
  EXPECT_EQ(full->build, "build.5");
  // Each string breaks one rule: it is empty, has too few or too many parts, has a leading zero,
  // has a non-digit, has an empty part, has an empty pre-release or build after its marker, or has
  // a prefix before the first number.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "1.2.3-", "1.2.3+", "v1.2.3"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace zarvo
