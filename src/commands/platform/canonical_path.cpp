/*
 * Resolves a path with realpath(3), first refusing a NUL byte that the C string would silently cut
 * the path at.
 */
#include "commands/platform/canonical_path.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "commands/platform/os_error.hpp"

namespace zarvo {

Outcome<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos)
    return fail("file name contained an unexpected NUL byte");
  // Given a null buffer, realpath allocates the result itself; the unique_ptr frees it with free
  // after it has been copied into the returned path.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return fail(os_error_text(errno));
  return std::filesystem::path(resolved.get());
}

}  // namespace zarvo
