/*
 * Derives text from paths: a lossy UTF-8 rendering for messages, the extension and stem of the
 * last component, and the path of an output beside a source. path_extension and path_stem split
 * the same name at its last dot, so when both exist, stem, dot and extension give back the name;
 * output_path_beside and lower_extension build on them.
 */
#include "commands/text/path_text.hpp"

#include "commands/text/utf8.hpp"

namespace zarvo {

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::optional<std::string> path_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // A dot at position 0 marks a hidden name such as ".profile", which has no extension and is its
  // own stem.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> path_stem(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty()) return std::nullopt;
  // ".." keeps its whole name as the stem, so an output beside "a/.." is named "..{suffix}" in
  // "a".
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::filesystem::path output_path_beside(const std::filesystem::path& source, std::string_view suffix,
                                         std::string_view fallback_stem) {
  std::filesystem::path folder = source.parent_path();
  if (folder.empty()) folder = ".";
  std::string name = path_stem(source).value_or(std::string(fallback_stem));
  name += suffix;
  return folder / name;
}

std::string lower_extension(const std::filesystem::path& path) {
  std::optional<std::string> extension = path_extension(path);
  if (!extension || !is_valid_utf8(*extension)) return {};
  // Only ASCII capitals are folded; every other byte is kept as it is.
  for (char& c : *extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return *extension;
}

}  // namespace zarvo
