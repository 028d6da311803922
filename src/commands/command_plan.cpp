/*
 * Turns a command's path argument and file into plan data without failing: a path that cannot be
 * resolved falls back to its absolute, lexically normal form, and a size that cannot be read
 * counts as 0.
 */
#include "commands/command_plan.hpp"

#include <sys/stat.h>

#include <system_error>

#include "commands/platform/canonical_path.hpp"
#include "commands/text/white_space.hpp"

namespace zarvo {

std::filesystem::path planned_path(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (exceeds_path_limit(trimmed)) return {};
  const std::filesystem::path path(trimmed);
  std::error_code error;
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  if (error) return std::filesystem::absolute(path, error).lexically_normal();
  return resolved;
}

std::uint64_t planned_file_size(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace zarvo
