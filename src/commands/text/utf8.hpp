#pragma once
// UTF-8 as the page and the file system hand it over: checked, or read with U+FFFD in place of
// every invalid sequence. Overlong forms, surrogates and code points past U+10FFFF are invalid.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo {

// Decodes the code point starting at byte `at` into `code_point`; returns its length in bytes,
// or 0 when the bytes there are not a valid UTF-8 sequence.
std::size_t decode_utf8_at(std::string_view text, std::size_t at, char32_t& code_point);

bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The start of `bytes` for a message that must stay short whatever it quotes: at most `max_bytes`
// of them, cut before a character that would not fit whole, read as utf8_lossy reads them, and
// followed by "…" when anything was cut.
std::string utf8_excerpt(std::string_view bytes, std::size_t max_bytes);

}  // namespace zarvo
