#pragma once
// A path's name as text: the whole path for messages and records, and the parts of its last
// component that commands name their outputs by and choose their decoders by.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// A path as UTF-8 text for messages and records; bytes that are not valid UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The text after the last dot of the last component; none when the component has no dot, its only
// dot is its first character, or it is "..". A component ending in a dot has an empty extension.
std::optional<std::string> path_extension(const std::filesystem::path& path);

// The last component without its extension (and without the dot before it); none when the path
// has no last component.
std::optional<std::string> path_stem(const std::filesystem::path& path);

// Where an output made from `source` goes (a proxy, an export, a sidecar): in the source's folder
// ("." when it has none), named by the source's stem followed by `suffix`. The stem keeps the
// name's own bytes, valid UTF-8 or not, so sources whose names differ anywhere but in the
// extension never share an output; `fallback_stem` names it only when the path has no last
// component.
std::filesystem::path output_path_beside(const std::filesystem::path& source, std::string_view suffix,
                                         std::string_view fallback_stem);

// The extension with ASCII capitals lower-cased, or the empty text when there is none or it is
// not valid UTF-8.
std::string lower_extension(const std::filesystem::path& path);

}  // namespace zarvo
