#pragma once
// The one place a path is resolved by the system: every link followed, "." and ".." removed.

#include <climits>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "commands/outcome.hpp"

namespace zarvo {

// The longest path text the system opens: PATH_MAX counts the terminating NUL, and open(2)
// refuses a longer text with ENAMETOOLONG whatever it names.
inline constexpr std::size_t kLongestPathText = PATH_MAX - 1;

// True for a text the system refuses as a path by its length alone, so a caller can refuse it
// before copying it (a request may carry hundreds of megabytes in one argument).
constexpr bool exceeds_path_limit(std::string_view text) { return text.size() > kLongestPathText; }

// The absolute path with no links that `path` names now; the error text is the system's, or
// "file name contained an unexpected NUL byte" (a NUL would cut the path short at the system call).
Outcome<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace zarvo
