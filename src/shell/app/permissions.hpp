#pragma once
// Which built-in requests ("plugin:" service "|" operation) a window may make. The program's own
// commands are never looked up here: no grant names them.

#include <span>
#include <string_view>

#include "config/app_config.hpp"

namespace zarvo {

// One named permission of a built-in service's manifest and the operations it allows.
struct PermissionEntry {
  std::string_view name;  // "allow-open"
  std::span<const std::string_view> operations;
};

struct ServiceManifest {
  std::string_view service;  // "dialog"
  std::span<const PermissionEntry> permissions;
};

// The manifests are the shell's fixed data; the grants come from the configuration.
struct PermissionAuthority {
  std::span<const ServiceManifest> manifests;
  std::span<const PermissionGrant> grants;
};

// A request name split as "plugin:" service "|" operation; nothing for any other name.
struct BuiltinName {
  std::string_view service;
  std::string_view operation;
};
bool is_builtin_name(std::string_view name);
BuiltinName split_builtin_name(std::string_view name);

// True when a grant for `window` names a permission of the service's manifest that lists the
// operation. A malformed or unknown name is never allowed.
bool builtin_allowed(const PermissionAuthority& authority, std::string_view window, std::string_view name);

}  // namespace zarvo
