#include "commands/source_path.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace zarvo {
namespace {

// Decodes one UTF-8 code point at `i`; returns its length, or 0 for an invalid sequence.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { cp = b0; return 1; }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string last_component(const std::filesystem::path& path) {
  return path.filename().string();
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(text, begin, cp);
    if (len == 0 || !is_unicode_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = begin;  // end of the last character that is not white space
  for (std::size_t i = begin; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = utf8_sequence(text, i, cp);
    if (len == 0) len = 1;
    else if (is_unicode_white_space(cp)) { i += len; continue; }
    i += len;
    end = i;
  }
  return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(bytes, i, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string os_error_text(int error_number) {
  std::string message = std::strerror(error_number);
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
  return fmt::format("{} (os error {})", message, error_number);
}

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::optional<std::string> path_extension(const std::filesystem::path& path) {
  const std::string name = last_component(path);
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> path_stem(const std::filesystem::path& path) {
  const std::string name = last_component(path);
  if (name.empty()) return std::nullopt;
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string lower_extension(const std::filesystem::path& path) {
  std::optional<std::string> extension = path_extension(path);
  if (!extension || !is_valid_utf8(*extension)) return {};
  for (char& c : *extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return *extension;
}

Outcome<std::filesystem::path> resolve_source_path(std::string_view path_text, std::string_view label) {
  const std::string_view trimmed = trim_white_space(path_text);
  if (trimmed.empty()) return fail(fmt::format("{} requires a non-empty path.", label));

  // A NUL would silently cut the path short at the system call.
  if (trimmed.find('\0') != std::string_view::npos)
    return fail(fmt::format("Failed to resolve source path for {} ({}): {}", label,
                            utf8_lossy(trimmed), "file name contained an unexpected NUL byte"));

  const std::string text(trimmed);
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(text.c_str(), nullptr), &std::free);
  if (!resolved)
    return fail(fmt::format("Failed to resolve source path for {} ({}): {}", label, utf8_lossy(trimmed),
                            os_error_text(errno)));
  std::filesystem::path canonical(resolved.get());

  struct stat info {};
  if (stat(canonical.c_str(), &info) != 0)
    return fail(fmt::format("Failed to inspect source path for {} ({}): {}", label,
                            display_path(canonical), os_error_text(errno)));
  if (!S_ISREG(info.st_mode))
    return fail(fmt::format("{} requires a file path, but received {}", label, display_path(canonical)));
  return canonical;
}

Status ensure_supported_extension(const std::filesystem::path& canonical,
                                  std::span<const std::string_view> allowed, std::string_view label) {
  const std::string extension = lower_extension(canonical);
  if (!extension.empty())
    for (std::string_view candidate : allowed)
      if (extension == candidate) return success();
  return fail(fmt::format("{} supports only {} files: {}", label, fmt::join(allowed, ", "),
                          display_path(canonical)));
}

}  // namespace zarvo
