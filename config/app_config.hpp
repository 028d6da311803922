#pragma once
// The compiled-in application configuration, as plain data: the shell builds its context from it.
// Nothing here is read from disk or the environment; nothing changes after start-up.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zarvo {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre_release;
  std::string_view build;
};

// "MAJOR.MINOR.PATCH" with optional "-pre" and "+build"; nothing for any other text. Numbers
// have no leading zeros.
constexpr std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string_view product_name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // rows top to bottom
};

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // a page of the embedded store
  std::string_view title;
  int width = 0;  // logical pixels
  int height = 0;
  bool resizable = true;
  bool zoom_hotkeys_enabled = false;
};

// One entry of the permission list: the window may make the built-in requests that the named
// permission of a service's manifest allows. The manifests are the shell's own.
struct PermissionGrant {
  std::string_view window;      // "main"
  std::string_view permission;  // "dialog:allow-open"
};

struct SecurityConfig {
  std::optional<std::string_view> content_security_policy;  // none
  bool freeze_prototype = false;
  // The local-file scheme is on. It shows the page the files the user picked and the files the
  // commands wrote, each only while it is still the file that entered the scope, and never as a
  // document that runs script: the scheme itself is no way to browse other files. It is no limit on
  // the commands, which take any path they are given: any script of the page's own top document
  // can call them and so read and write what the user can. What keeps foreign pages and frames of
  // other origins from them is the bridge (its key and channel out of every page script's reach),
  // not this scope.
  bool asset_protocol_enabled = true;
  std::span<const PermissionGrant> permission_grants;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;  // names the web view's data folder
  std::span<const WindowConfig> windows;
  SecurityConfig security;
  std::string_view dev_url;
  std::string_view frontend_dist;  // relative to the configuration folder
  std::span<const std::string_view> bundle_icons;
};

// Everything compiled in that the application context holds besides the page's files.
struct CompiledConfiguration {
  AppConfig config;
  PackageInfo package;
  WindowIcon default_window_icon;
};

// The compiled-in values. It cannot fail: every value is fixed when the program is built.
CompiledConfiguration compiled_configuration();

// ---- constexpr implementation ------------------------------------------------------------

namespace detail {
constexpr std::optional<std::uint64_t> version_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}
}  // namespace detail

constexpr std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (version.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = text.substr(dash + 1);
    if (version.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = detail::version_number(text.substr(0, first));
  const auto minor = detail::version_number(text.substr(first + 1, second - first - 1));
  const auto patch = detail::version_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace zarvo
