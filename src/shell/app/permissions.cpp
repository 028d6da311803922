/*
 * Decides whether a window may call a built-in operation named "plugin:service|operation": one of
 * that window's grants must name "service:permission", and that service's manifest must list the
 * operation under that permission.
 */
#include "shell/app/permissions.hpp"

#include <algorithm>

namespace zarvo {
namespace {
constexpr std::string_view kPrefix = "plugin:";
}

bool is_builtin_name(std::string_view name) { return name.starts_with(kPrefix); }

BuiltinName split_builtin_name(std::string_view name) {
  // The prefix is removed without being checked; "plugin:dialog|open" gives "dialog" and "open",
  // and a name without a bar gets an empty operation.
  name.remove_prefix(std::min(name.size(), kPrefix.size()));
  const std::size_t bar = name.find('|');
  if (bar == std::string_view::npos) return {name, {}};
  return {name.substr(0, bar), name.substr(bar + 1)};
}

bool builtin_allowed(const PermissionAuthority& authority, std::string_view window, std::string_view name) {
  if (!is_builtin_name(name)) return false;
  const BuiltinName builtin = split_builtin_name(name);
  // A name such as "plugin:dialog|" or "plugin:|open" is refused.
  if (builtin.service.empty() || builtin.operation.empty()) return false;
  for (const PermissionGrant& grant : authority.grants) {
    if (grant.window != window) continue;
    const std::size_t colon = grant.permission.find(':');
    // A grant "dialog:allow-open" matches service "dialog" and yields permission "allow-open".
    if (colon == std::string_view::npos || grant.permission.substr(0, colon) != builtin.service) continue;
    const std::string_view permission = grant.permission.substr(colon + 1);
    for (const ServiceManifest& manifest : authority.manifests) {
      if (manifest.service != builtin.service) continue;
      for (const PermissionEntry& entry : manifest.permissions) {
        if (entry.name == permission && std::find(entry.operations.begin(), entry.operations.end(),
                                                  builtin.operation) != entry.operations.end()) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace zarvo
