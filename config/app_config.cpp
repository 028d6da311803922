/*
 * Assembles the one compiled-in configuration from namespace-scope constants, so every span and
 * string view it hands out points at storage that lasts for the whole program. The version text is
 * parsed at compile time and checked by static_assert, which keeps the text and the package's
 * numeric version from drifting apart.
 */
#include "config/app_config.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kProductName = "Zarvo Photo Studio";
constexpr std::string_view kVersion = "0.1.0";
// A malformed version text leaves this empty, and the static_assert below then stops the build.
constexpr auto kParsedVersion = parse_semantic_version(kVersion);
static_assert(kParsedVersion && kParsedVersion->major == 0 && kParsedVersion->minor == 1 &&
              kParsedVersion->patch == 0);

constexpr WindowConfig kWindows[] = {
    {.label = "main", .url = "index.html", .title = kProductName, .width = 1440, .height = 960},
};

constexpr std::string_view kBundleIcons[] = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                             "icons/icon.icns", "icons/icon.ico"};

constexpr std::uint8_t kWindowIconRgba[] = {
#include "config/window_icon.inc"
};
// 32 x 32 pixels at 4 bytes each is 4096 bytes; the icon built below takes the same dimensions.
static_assert(sizeof kWindowIconRgba == 32 * 32 * 4);

// The one grant: the window "main" may open the file-open dialog.
constexpr PermissionGrant kGrants[] = {{"main", "dialog:allow-open"}};

}  // namespace

CompiledConfiguration compiled_configuration() {
  CompiledConfiguration compiled;
  compiled.config = AppConfig{
      .product_name = kProductName,
      .version = kVersion,
      .identifier = ZARVO_APP_IDENTIFIER,
      .windows = kWindows,
      .security = SecurityConfig{},
      .dev_url = "http://localhost:3000/",
      .frontend_dist = "../out",
      .bundle_icons = kBundleIcons,
  };
  compiled.config.security.permission_grants = kGrants;
  compiled.package = PackageInfo{
      .product_name = kProductName,
      .version = *kParsedVersion,
      .authors = "",
      .description = "",
      .package_name = "zarvo-desktop-shell",
  };
  compiled.default_window_icon = WindowIcon{32, 32, kWindowIconRgba};
  return compiled;
}

}  // namespace zarvo
