/*
 * Validates and repairs UTF-8 with one decoder: decode_utf8_at reads a single sequence, and
 * is_valid_utf8, utf8_lossy and utf8_excerpt each walk a text with it, taking a zero length as an
 * invalid byte. The lossy reader then skips just that byte, so a broken sequence of several bytes
 * yields one U+FFFD for each byte that starts no valid sequence.
 */
#include "commands/text/utf8.hpp"

#include <algorithm>

namespace zarvo {

std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // The lead byte's high bits give the length and its payload bits; the minimum for each length
  // rejects overlong forms, e.g. C0 80 decodes to 0, below 0x80.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else
    return 0;
  // A sequence cut off by the end of the text is invalid, and nothing past the end is read.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Besides overlong forms, this refuses surrogates and values past U+10FFFF, e.g. F4 90 80 80
  // decodes to 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8_at(bytes, i, cp);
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
    const std::size_t len = decode_utf8_at(bytes, i, cp);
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

std::string utf8_excerpt(std::string_view bytes, std::size_t max_bytes) {
  std::size_t cut = 0;
  while (cut < bytes.size()) {
    char32_t cp = 0;
    // An invalid byte counts as one byte, as utf8_lossy replaces it alone; the loop stops before
    // the first character that would take the cut past max_bytes.
    const std::size_t len = std::max<std::size_t>(decode_utf8_at(bytes, cut, cp), 1);
    if (cut + len > max_bytes) break;
    cut += len;
  }
  std::string out = utf8_lossy(bytes.substr(0, cut));
  // The ellipsis is added after the cut, so the returned text can be longer than max_bytes.
  if (cut < bytes.size()) out += "\u2026";
  return out;
}

}  // namespace zarvo
