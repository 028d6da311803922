/*
 * Checks that build_app_context combines the compiled configuration with the page store it is
 * given. It also checks that the context's permission list lets window "main" use only the dialog
 * open command.
 */
#include "shell/app/app_context.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(AppContext, HoldsTheConfigurationAndTheGivenStore) {
  const EmbeddedPageFile files[] = {{"/index.html", "x"}};
  const AppContext context = build_app_context(EmbeddedPageStore{files, {}, {}});
  const CompiledConfiguration compiled = compiled_configuration();

  // Equal data pointers show that the context refers to the caller's array and to the compiled
  // tables themselves.
  EXPECT_EQ(context.page.files.data(), files);
  EXPECT_EQ(context.config.product_name, compiled.config.product_name);
  EXPECT_EQ(context.config.identifier, compiled.config.identifier);
  EXPECT_EQ(context.config.windows.data(), compiled.config.windows.data());
  EXPECT_EQ(context.package.package_name, compiled.package.package_name);
  EXPECT_EQ(context.default_window_icon.rgba.data(), compiled.default_window_icon.rgba.data());
}

TEST(AppContext, PermissionListGrantsOnlyTheOpenDialogToMain) {
  const AppContext context = build_app_context({});
  EXPECT_TRUE(builtin_allowed(context.permissions, "main", "plugin:dialog|open"));
  // Every other dialog operation, and commands of other services, are refused for "main" even
  // though the window holds a grant.
  for (const char* refused : {"plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|ask",
                              "plugin:dialog|confirm", "plugin:window|close", "plugin:app|version"}) {
    EXPECT_FALSE(builtin_allowed(context.permissions, "main", refused)) << refused;
  }
  // The grant names window "main", so the same command from any other window label is refused.
  EXPECT_FALSE(builtin_allowed(context.permissions, "other", "plugin:dialog|open"));
}

}  // namespace
}  // namespace zarvo
