#pragma once
// The first check of every command: the path text the page sent becomes the canonical path of an
// existing regular file, or one error sentence naming the command's work (its label).

#include <filesystem>
#include <span>
#include <string_view>

#include "commands/outcome.hpp"

namespace zarvo {

// Trims Unicode white space, rejects an empty text, resolves every link to an absolute path and
// accepts only a regular file (a directory, FIFO, socket or device would make a command block or fail).
Outcome<std::filesystem::path> resolve_source_path(std::string_view path_text, std::string_view label);

// Accepts the canonical path only when its extension, ASCII letters lower-cased, is one of `allowed`.
Status ensure_supported_extension(const std::filesystem::path& canonical,
                                  std::span<const std::string_view> allowed, std::string_view label);

}  // namespace zarvo
