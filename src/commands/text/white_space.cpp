/*
 * Trims Unicode white space from both ends of a UTF-8 view without copying; the result is a
 * substring of the input.
 */
#include "commands/text/white_space.hpp"

#include "commands/text/utf8.hpp"

namespace zarvo {
namespace {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8_at(text, begin, cp);
    // An invalid byte ends the leading scan, so it stays at the start of the result.
    if (len == 0 || !is_unicode_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = begin;  // end of the last character that is not white space
  // Walks forward from begin, moving end past each character that is not white space; an invalid
  // byte counts as one such character. A text that is all white space leaves begin at its size and
  // gives an empty view.
  for (std::size_t i = begin; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(text, i, cp);
    if (len == 0)
      len = 1;
    else if (is_unicode_white_space(cp)) {
      i += len;
      continue;
    }
    i += len;
    end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace zarvo
