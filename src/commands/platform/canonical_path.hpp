#pragma once
// The one place a path is resolved by the system: every link followed, "." and ".." removed.

#include <filesystem>

#include "commands/outcome.hpp"

namespace zarvo {

// The absolute path with no links that `path` names now; the error text is the system's, or
// "file name contained an unexpected NUL byte" (a NUL would cut the path short at the system call).
Outcome<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace zarvo
