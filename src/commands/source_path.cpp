/*
 * Turns a command's path text into the canonical path of an existing regular file, and checks that
 * path's extension against the command's list. Each refusal is a single sentence carrying the
 * command's label, so callers can return it as it is. ensure_supported_extension expects the
 * canonical path that resolve_source_path returns.
 */
#include "commands/source_path.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "commands/platform/canonical_path.hpp"
#include "commands/platform/os_error.hpp"
#include "commands/text/path_text.hpp"
#include "commands/text/utf8.hpp"
#include "commands/text/white_space.hpp"

namespace zarvo {
namespace {

// How much of a path text too long to open its refusal quotes: enough to recognise it by.
constexpr std::size_t kQuotedPathStart = 120;

}  // namespace

Outcome<std::filesystem::path> resolve_source_path(std::string_view path_text, std::string_view label) {
  const std::string_view trimmed = trim_white_space(path_text);
  if (trimmed.empty()) return fail(fmt::format("{} requires a non-empty path.", label));
  // Refused before anything copies it, with the system's own reason and only the text's start.
  if (exceeds_path_limit(trimmed))
    return fail(fmt::format("Failed to resolve source path for {} ({}): {}", label,
                            utf8_excerpt(trimmed, kQuotedPathStart), os_error_text(ENAMETOOLONG)));

  // Only a text within the path limit reaches the canonical lookup, so its failure can quote the
  // whole text, read lossily.
  auto canonical = canonical_path(std::filesystem::path(trimmed));
  if (!canonical)
    return fail(fmt::format("Failed to resolve source path for {} ({}): {}", label, utf8_lossy(trimmed),
                            canonical.error()));

  struct stat info {};
  // The path is already canonical, so stat sees the file itself; a missing or unreadable file
  // fails here with errno's text.
  if (stat(canonical->c_str(), &info) != 0)
    return fail(fmt::format("Failed to inspect source path for {} ({}): {}", label, display_path(*canonical),
                            os_error_text(errno)));
  if (!S_ISREG(info.st_mode))
    return fail(fmt::format("{} requires a file path, but received {}", label, display_path(*canonical)));
  return std::move(*canonical);
}

Status ensure_supported_extension(const std::filesystem::path& canonical,
                                  std::span<const std::string_view> allowed, std::string_view label) {
  const std::string extension = lower_extension(canonical);
  // An empty extension never matches, even when `allowed` holds an empty text; lower_extension
  // gives one both for a name without an extension and for one that is not valid UTF-8.
  if (!extension.empty())
    for (std::string_view candidate : allowed)
      if (extension == candidate) return success();
  return fail(
      fmt::format("{} supports only {} files: {}", label, fmt::join(allowed, ", "), display_path(canonical)));
}

}  // namespace zarvo
