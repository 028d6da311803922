#pragma once
// Checks shared by the fuzz targets. A broken property aborts, which the fuzzer reports as a crash
// with the input that caused it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zarvo::fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A reader error must end in " at line {L} column {C}" naming a real position of `text`: L is one
// more than the line feeds before it, C the bytes from that line's start, and both lie in the text.
inline bool names_a_position_of(std::string_view error, std::string_view text) {
  const auto at = error.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  unsigned long long line = 0, column = 0;
  int consumed = 0;
  const std::string tail(error.substr(at));
  if (std::sscanf(tail.c_str(), " at line %llu column %llu%n", &line, &column, &consumed) != 2) return false;
  if (static_cast<std::size_t>(consumed) != tail.size() || line == 0) return false;
  std::size_t line_start = 0;
  for (unsigned long long l = 1; l < line; ++l) {
    const auto feed = text.find('\n', line_start);
    if (feed == std::string_view::npos) return false;
    line_start = feed + 1;
  }
  if (column > text.size() - line_start) return false;
  return text.substr(line_start, column).find('\n') == std::string_view::npos;
}

}  // namespace zarvo::fuzz
