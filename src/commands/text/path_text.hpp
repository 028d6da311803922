#pragma once
// A path's name as text: the whole path for messages and records, and the parts of its last
// component that commands name their outputs by and choose their decoders by.

#include <filesystem>
#include <optional>
#include <string>

namespace zarvo {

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

}  // namespace zarvo
