#pragma once
// The first check of every command: the path text the page sent becomes the canonical path of an
// existing regular file, or one error sentence naming the command's work (its label).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/outcome.hpp"

namespace zarvo {

// Trims Unicode white space, rejects an empty text, resolves every link to an absolute path and
// accepts only a regular file (a directory, FIFO, socket or device would make a command block or fail).
Outcome<std::filesystem::path> resolve_source_path(std::string_view path_text, std::string_view label);

// Accepts the canonical path only when its extension, ASCII letters lower-cased, is one of `allowed`.
Status ensure_supported_extension(const std::filesystem::path& canonical,
                                  std::span<const std::string_view> allowed, std::string_view label);

// "No such file or directory (os error 2)": the system's message for errno, then its code.
std::string os_error_text(int error_number);

// A path as UTF-8 text for messages and records; bytes that are not valid UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The text after the last dot of the last component; none when the component has no dot, its only
// dot is its first character, or it is "..". A component ending in a dot has an empty extension.
std::optional<std::string> path_extension(const std::filesystem::path& path);

// The last component without its extension (and without the dot before it); none when the path
// has no last component.
std::optional<std::string> path_stem(const std::filesystem::path& path);

// The extension with ASCII capitals lower-cased, or the empty text when there is none or it is
// not valid UTF-8.
std::string lower_extension(const std::filesystem::path& path);

// Removes the characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace zarvo
