#pragma once
// The context the shell runs with: the compiled-in configuration, the page's files that `main`
// assembled and the permission authority over the shell's built-in services.

#include "config/app_config.hpp"
#include "shell/app/permissions.hpp"
#include "shell/serving/page_store.hpp"

namespace zarvo {

struct AppContext {
  AppConfig config;
  PackageInfo package;
  WindowIcon default_window_icon;
  EmbeddedPageStore page;
  PermissionAuthority permissions;
};

// The manifests of the shell's built-in services, the part of the permission authority that is
// the shell's own and not configured.
std::span<const ServiceManifest> builtin_service_manifests();

// Builds the context from the compiled-in configuration and the store `main` assembled. It cannot
// fail: every value is fixed when the program is built.
AppContext build_app_context(EmbeddedPageStore page);

}  // namespace zarvo
