#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace zarvo {
namespace {

TEST(AppConfig, ContextHoldsTheCompiledInConfiguration) {
  const EmbeddedAsset assets[] = {{"/index.html", "x"}};
  const AppContext context = build_app_context(EmbeddedAssetStore{assets, {}, {}});

  EXPECT_EQ(context.config.product_name, "Zarvo Photo Studio");
  EXPECT_EQ(context.package.product_name, "Zarvo Photo Studio");
  EXPECT_EQ(context.package.package_name, "zarvo-desktop-shell");
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 1u);
  EXPECT_EQ(context.package.version.patch, 0u);
  EXPECT_TRUE(context.package.version.pre_release.empty());
  EXPECT_EQ(context.config.identifier, "studio.zarvo.photo");
  EXPECT_EQ(context.assets.assets.data(), assets);

  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowConfig& window = context.config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Zarvo Photo Studio");
  EXPECT_EQ(window.width, 1440);
  EXPECT_EQ(window.height, 960);
  EXPECT_FALSE(context.config.security.content_security_policy.has_value());

  const WindowIcon& icon = context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;

  const std::filesystem::path source = std::getenv("ZARVO_SOURCE_DIR");
  for (std::string_view icon_file : context.config.bundle_icons) {
    EXPECT_TRUE(std::filesystem::is_regular_file(source / icon_file)) << icon_file;
  }
}

TEST(AppConfig, PermissionListGrantsOnlyTheOpenDialogToMain) {
  const AppContext context = build_app_context({});
  EXPECT_TRUE(builtin_allowed(context.permissions, "main", "plugin:dialog|open"));
  for (const char* refused : {"plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm",
                              "plugin:window|close", "plugin:app|version"}) {
    EXPECT_FALSE(builtin_allowed(context.permissions, "main", refused)) << refused;
  }
  EXPECT_FALSE(builtin_allowed(context.permissions, "other", "plugin:dialog|open"));
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
  const auto full = parse_semantic_version("1.20.3-beta.1+build.5");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->minor, 20u);
  EXPECT_EQ(full->pre_release, "beta.1");
  EXPECT_EQ(full->build, "build.5");
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "1.2.3-", "1.2.3+", "v1.2.3"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace zarvo
