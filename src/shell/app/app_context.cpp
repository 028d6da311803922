#include "shell/app/app_context.hpp"

namespace zarvo {
namespace {

// The manifest of the file-dialog service. The core services (paths, events, windows, web
// views, application, images, resources, menus) expose nothing to the page, so they carry no
// permissions here and every request to them is refused.
constexpr std::string_view kOpen[] = {"open"};
constexpr std::string_view kSave[] = {"save"};
constexpr std::string_view kMessage[] = {"message"};
constexpr std::string_view kAsk[] = {"ask"};
constexpr std::string_view kConfirm[] = {"confirm"};
constexpr PermissionEntry kDialogPermissions[] = {
    {"allow-open", kOpen}, {"allow-save", kSave},       {"allow-message", kMessage},
    {"allow-ask", kAsk},   {"allow-confirm", kConfirm},
};
constexpr ServiceManifest kManifests[] = {{"dialog", kDialogPermissions}};

}  // namespace

std::span<const ServiceManifest> builtin_service_manifests() { return kManifests; }

AppContext build_app_context(EmbeddedPageStore page) {
  const CompiledConfiguration compiled = compiled_configuration();
  return AppContext{
      .config = compiled.config,
      .package = compiled.package,
      .default_window_icon = compiled.default_window_icon,
      .page = page,
      .permissions =
          PermissionAuthority{builtin_service_manifests(), compiled.config.security.permission_grants},
  };
}

}  // namespace zarvo
