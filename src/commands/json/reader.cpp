/*
 * Implements the strict one-pass JSON reader declared in reader.hpp. Cursor holds the text, the
 * read position and the nesting depth; its primitives read strings, numbers and literals, check or
 * skip whole values without recursion, and build failures tagged with line and column.
 * MemberReader and ElementReader share a caller's Cursor and handle only the commas, colons and
 * closing brackets of one object or array, while the caller reads each value between their calls.
 * A container is opened with begin_container and closed by the readers' end(), which lowers the
 * depth again, and finish runs after the top-level value. read_shallow_object combines all of
 * these to read a top-level object into scalar values and container kinds.
 */
#include "commands/json/reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "commands/json/shortest_decimal.hpp"
#include "commands/text/utf8.hpp"

namespace zarvo::json {
namespace {

constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view expected_value = "expected value";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view trailing_comma = "trailing comma";
constexpr std::string_view trailing_characters = "trailing characters";
constexpr std::string_view key_must_be_string = "key must be a string";
constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns -1 for a byte that is not a hex digit, which read_hex_escape reports as "invalid
// escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decimal exponent of the first significant digit of a written number whose digits are not all
// zero; only used to tell an overflow from an underflow, so the exponent saturates.
long long leading_decimal_exponent(std::string_view written) {
  // Precondition: the mantissa holds a nonzero digit (read_number checks this first), so `first`
  // is never npos; the sign does not affect the exponent.
  if (written.front() == '-') written.remove_prefix(1);
  const std::size_t exponent_at = written.find_first_of("eE");
  const std::string_view mantissa = written.substr(0, exponent_at);
  // Without a point, every digit lies before it, so point is the mantissa length.
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  // Digits before the point count down from point - 1; digits after it from -1.
  long long leading = static_cast<long long>(point) - static_cast<long long>(first) - (first < point ? 1 : 0);
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = written.substr(exponent_at + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    long long exponent = 0;
    // Capping at 1e9 keeps an exponent written with thousands of digits from overflowing long
    // long; the grammar check already guaranteed at least one digit here.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    leading += negative ? -exponent : exponent;
  }
  return leading;
}

}  // namespace

std::string plain_shortest(double value) {
  // NaN and the infinities have no decimal digits, so they are spelled out before shortest_decimal
  // is reached.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  append_plain_decimal(out, shortest_decimal(value));
  return out;
}

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      return fmt::format("integer `{}`", number.unsigned_value);
    case Number::Kind::negative_integer:
      return fmt::format("integer `{}`", number.negative_value);
    case Number::Kind::floating:
      break;
  }
  // Only the floating kind reaches this line; 5.5e3 reads back here as "floating point `5500.0`".
  return fmt::format("floating point `{}`", plain_shortest(number.value));
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  // Each byte of the excerpt is escaped separately; bytes of 0x80 and above pass through
  // unchanged, so multi-byte UTF-8 stays readable.
  for (char c : utf8_excerpt(text, kDescribedStringBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F)
          out += fmt::format("\\u{{{:x}}}", byte);
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

std::optional<char> Cursor::skip_whitespace() {
  while (index_ < text_.size() && is_whitespace(text_[index_])) ++index_;
  return peek();
}

Failure Cursor::fail_at(std::size_t position, std::string_view message) const {
  const std::string_view before = text_.substr(0, position);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_feed = before.rfind('\n');
  const std::size_t column = last_feed == std::string_view::npos ? position : position - last_feed - 1;
  return fail(fmt::format("{} at line {} column {}", message, line, column));
}

Failure Cursor::fail_here(std::string_view message) const { return fail_at(index_, message); }

// Pointing one byte past index_ makes the column the 1-based column of the byte not yet consumed;
// at the end of the text, the position is clamped to the text length.
Failure Cursor::fail_at_peek(std::string_view message) const {
  return fail_at(std::min(index_ + 1, text_.size()), message);
}

// The wrong byte is consumed before failing, so "nulx" fails with "expected ident" just after the
// x, while "nul" at the end of the text fails with "EOF while parsing a value".
Status Cursor::read_literal(std::string_view word) {
  for (char expected : word) {
    if (at_end()) return fail_here(eof_value);
    const char c = text_[index_++];
    if (c != expected) return fail_here("expected ident");
  }
  return success();
}

// Called just after the 'u'. With fewer than four bytes left, the cursor jumps to the end so that
// the EOF failure points at the end of the text.
Outcome<std::uint16_t> Cursor::read_hex_escape() {
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return fail_here(eof_string);
  }
  std::uint16_t value = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_value(text_[index_++]);
    if (digit < 0) return fail_here("invalid escape");
    value = static_cast<std::uint16_t>((value << 4) | digit);
  }
  return value;
}

Outcome<std::string> Cursor::scan_string(bool decode) {
  ++index_;  // the opening quote
  const std::size_t start = index_;
  std::string out;
  std::size_t segment = index_;
  for (;;) {
    while (index_ < text_.size()) {
      const char c = text_[index_];
      // A run stops at the closing quote, at a backslash, or at any byte below 0x20, which JSON
      // forbids raw inside a string.
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) break;
      ++index_;
    }
    if (at_end()) return fail_here(eof_string);
    const char c = text_[index_];
    if (c == '"') {
      const std::string_view raw = text_.substr(start, index_ - start);
      if (decode) out.append(text_.substr(segment, index_ - segment));
      ++index_;
      // UTF-8 is checked once over the raw bytes between the quotes; escapes are ASCII, so they
      // cannot change the outcome. The failure points just after the closing quote.
      if (!is_valid_utf8(raw)) return fail_here("invalid unicode code point");
      return out;
    }
    if (c != '\\') {
      // The control byte is consumed first, so "here" lands just after it.
      ++index_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (decode) out.append(text_.substr(segment, index_ - segment));
    ++index_;
    if (at_end()) return fail_here(eof_string);
    const char escape = text_[index_++];
    switch (escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto unit = read_hex_escape();
        if (!unit) return unit.failure();
        if (!decode) break;
        char32_t cp = *unit;
        // A low surrogate with no high surrogate before it is refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here(lone_surrogate);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          for (char expected : {'\\', 'u'}) {
            if (at_end()) return fail_here(eof_string);
            if (text_[index_++] != expected) return fail_here("unexpected end of hex escape");
          }
          auto low = read_hex_escape();
          if (!low) return low.failure();
          if (*low < 0xDC00 || *low > 0xDFFF) return fail_here(lone_surrogate);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail_here("invalid escape");
    }
    // The next run of plain bytes starts after the escape.
    segment = index_;
  }
}

Outcome<std::string> Cursor::read_string() { return scan_string(true); }

// Follows the JSON number grammar: an optional minus; a lone 0 or a digit run not starting with 0;
// an optional fraction with at least one digit; an optional exponent with an optional sign and at
// least one digit. The flag tells read_number whether an integer is still possible.
Status Cursor::scan_number_grammar(bool& has_fraction_or_exponent) {
  has_fraction_or_exponent = false;
  if (peek() == '-') ++index_;
  if (at_end()) return fail_here(eof_value);
  const char first = text_[index_++];
  if (first == '0') {
    // A leading zero followed by a digit, as in "01", fails at the second digit.
    if (!at_end() && is_digit(text_[index_])) return fail_at_peek(invalid_number);
  } else if (is_digit(first)) {
    while (!at_end() && is_digit(text_[index_])) ++index_;
  } else {
    return fail_here(invalid_number);
  }
  if (peek() == '.') {
    has_fraction_or_exponent = true;
    ++index_;
    // "1." at the end of the text fails here with the EOF message, while "1.x" fails with "invalid
    // number".
    if (at_end()) return fail_at_peek(eof_value);
    if (!is_digit(text_[index_])) return fail_at_peek(invalid_number);
    while (!at_end() && is_digit(text_[index_])) ++index_;
  }
  if (peek() == 'e' || peek() == 'E') {
    has_fraction_or_exponent = true;
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    if (at_end()) return fail_here(eof_value);
    if (!is_digit(text_[index_++])) return fail_here(invalid_number);
    while (!at_end() && is_digit(text_[index_])) ++index_;
  }
  return success();
}

Outcome<Number> Cursor::read_number() {
  const std::size_t start = index_;
  bool floating = false;
  if (auto grammar = scan_number_grammar(floating); !grammar) return grammar.failure();
  Number number;
  number.written = text_.substr(start, index_ - start);
  const bool negative = number.written.front() == '-';
  // from_chars fails with out-of-range for more than 64 bits, so 18446744073709551616 falls
  // through to the floating path.
  if (!floating) {
    std::uint64_t magnitude = 0;
    const std::string_view digits = number.written.substr(negative ? 1 : 0);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (parsed.ec == std::errc()) {
      if (!negative) {
        number.kind = Number::Kind::unsigned_integer;
        number.unsigned_value = magnitude;
        number.value = static_cast<double>(magnitude);
        return number;
      }
      // A negative magnitude up to 2^63 fits in int64; "-0" has magnitude 0 and falls through to
      // floating, where it becomes -0.0.
      if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
        number.kind = Number::Kind::negative_integer;
        // The unsigned negation wraps modulo 2^64, so converting it gives -magnitude; 2^63 becomes
        // the int64 minimum.
        number.negative_value = static_cast<std::int64_t>(0 - magnitude);
        number.value = -static_cast<double>(magnitude);
        return number;
      }
    }
  }
  number.kind = Number::Kind::floating;
  const std::string_view mantissa = number.written.substr(0, number.written.find_first_of("eE"));
  // An all-zero mantissa such as "0.0e999999" is zero whatever its exponent. This case is settled
  // here because leading_decimal_exponent needs a nonzero digit.
  if (mantissa.find_first_of("123456789") == std::string_view::npos) {
    number.value = negative ? -0.0 : 0.0;
    return number;
  }
  const auto parsed = std::from_chars(number.written.data(), number.written.data() + number.written.size(),
                                      number.value, std::chars_format::general);
  // from_chars leaves the value unset when it is out of range, so the exponent decides: "1e400"
  // (exponent 400) fails as an overflow, while "1e-400" becomes a signed zero.
  if (parsed.ec == std::errc::result_out_of_range) {
    if (leading_decimal_exponent(number.written) > 0) return fail_here("number out of range");
    number.value = negative ? -0.0 : 0.0;
  }
  return number;
}

Status Cursor::begin_container() {
  // The depth is tested before the increment, so at most max_depth containers are open at once;
  // the failure points at the bracket itself.
  if (depth_ >= max_depth) return fail_at_peek("recursion limit exceeded");
  ++depth_;
  ++index_;
  return success();
}

Status Cursor::skip_value() {
  // An explicit stack replaces recursion, so deep nesting costs heap memory up to max_depth
  // instead of call frames.
  std::vector<char> open;  // the brackets of the containers being skipped, innermost last
  for (;;) {
    // A value starts here.
    auto peek = skip_whitespace();
    if (!peek) return fail_at_peek(eof_value);
    // It stays true when a whole value was read, and becomes false when a container was opened and
    // its first element or member value must be read next.
    bool completed = true;
    switch (*peek) {
      case 'n':
        if (auto s = read_literal("null"); !s) return s;
        break;
      case 't':
        if (auto s = read_literal("true"); !s) return s;
        break;
      case 'f':
        if (auto s = read_literal("false"); !s) return s;
        break;
      case '"':
        if (auto s = scan_string(false); !s) return s.failure();
        break;
      case '[':
      case '{': {
        if (auto s = begin_container(); !s) return s;
        open.push_back(*peek);
        const auto next = skip_whitespace();
        const char close = *peek == '[' ? ']' : '}';
        if (!next) return fail_at_peek(*peek == '[' ? eof_list : eof_object);
        // An empty container closes at once and counts as a completed value.
        if (*next == close) {
          ++index_;
          end_container();
          open.pop_back();
        } else if (*peek == '{') {
          if (*next != '"') return fail_at_peek(key_must_be_string);
          if (auto s = scan_string(false); !s) return s.failure();
          const auto colon = skip_whitespace();
          if (!colon) return fail_at_peek(eof_object);
          if (*colon != ':') return fail_at_peek("expected `:`");
          ++index_;
          completed = false;
        } else {
          completed = false;
        }
        break;
      }
      default:
        if (*peek == '-' || is_digit(*peek)) {
          bool floating = false;
          if (auto s = scan_number_grammar(floating); !s) return s;
          break;
        }
        return fail_at_peek(expected_value);
    }
    if (!completed) continue;
    // A value ended: close containers until one expects another element or member.
    for (;;) {
      if (open.empty()) return success();
      const bool in_list = open.back() == '[';
      const auto next = skip_whitespace();
      if (!next) return fail_at_peek(in_list ? eof_list : eof_object);
      if (*next == (in_list ? ']' : '}')) {
        ++index_;
        end_container();
        open.pop_back();
        continue;
      }
      if (*next != ',') return fail_at_peek(in_list ? "expected `,` or `]`" : "expected `,` or `}`");
      ++index_;
      const auto after = skip_whitespace();
      if (!after) return fail_at_peek(eof_value);
      if (*after == (in_list ? ']' : '}')) return fail_at_peek(trailing_comma);
      if (!in_list) {
        if (*after != '"') return fail_at_peek(key_must_be_string);
        if (auto s = scan_string(false); !s) return s.failure();
        const auto colon = skip_whitespace();
        if (!colon) return fail_at_peek(eof_object);
        if (*colon != ':') return fail_at_peek("expected `:`");
        ++index_;
      }
      break;
    }
  }
}

// Scalars are consumed so they can be described, which makes "here" point after them. For example,
// 42 where a string was expected gives "invalid type: integer `42`, expected a string".
Failure Cursor::invalid_type(std::string_view expected) {
  const auto peek = skip_whitespace();
  if (!peek) return fail_at_peek(eof_value);
  std::string found;
  switch (*peek) {
    case 'n':
      if (auto s = read_literal("null"); !s) return s.failure();
      found = "null";
      break;
    case 't':
      if (auto s = read_literal("true"); !s) return s.failure();
      found = "boolean `true`";
      break;
    case 'f':
      if (auto s = read_literal("false"); !s) return s.failure();
      found = "boolean `false`";
      break;
    case '"': {
      auto text = read_string();
      if (!text) return text.failure();
      found = describe_string(*text);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (*peek != '-' && !is_digit(*peek)) return fail_at_peek(expected_value);
      auto number = read_number();
      if (!number) return number.failure();
      found = describe_number(*number);
    }
  }
  return fail_here(fmt::format("invalid type: {}, expected {}", found, expected));
}

Status Cursor::finish() {
  // Any byte other than white space after the top-level value counts as trailing.
  if (skip_whitespace()) return fail_at_peek(trailing_characters);
  return success();
}

// first_ separates the first member, which has no comma before it, from later ones. "{," falls
// into the first branch with a comma as its key byte and fails with "key must be a string".
Outcome<std::optional<std::string>> MemberReader::next_key() {
  auto peek = cursor_.skip_whitespace();
  if (!peek) return cursor_.fail_at_peek(eof_object);
  if (*peek == '}') return std::optional<std::string>();
  if (*peek == ',' && !first_) {
    cursor_.advance();
    peek = cursor_.skip_whitespace();
  } else if (first_) {
    first_ = false;
  } else {
    return cursor_.fail_at_peek("expected `,` or `}`");
  }
  if (!peek) return cursor_.fail_at_peek(eof_value);
  // A comma directly before the closing brace is a trailing comma.
  if (*peek == '}') return cursor_.fail_at_peek(trailing_comma);
  if (*peek != '"') return cursor_.fail_at_peek(key_must_be_string);
  auto key = cursor_.read_string();
  if (!key) return key.failure();
  return std::optional<std::string>(std::move(*key));
}

Status MemberReader::colon() {
  const auto peek = cursor_.skip_whitespace();
  if (!peek) return cursor_.fail_at_peek(eof_object);
  if (*peek != ':') return cursor_.fail_at_peek("expected `:`");
  cursor_.advance();
  return success();
}

// At a comma this reports a trailing comma, at any other byte but '}' trailing characters. Only
// '}' lowers the depth that begin_container raised.
Status MemberReader::end() {
  const auto peek = cursor_.skip_whitespace();
  if (!peek) return cursor_.fail_at_peek(eof_object);
  if (*peek == ',') return cursor_.fail_at_peek(trailing_comma);
  if (*peek != '}') return cursor_.fail_at_peek(trailing_characters);
  cursor_.advance();
  cursor_.end_container();
  return success();
}

// The caller reads each element between calls. For "[1 2]", the second call finds '2' where a
// comma belongs and fails with "expected `,` or `]`".
Outcome<bool> ElementReader::next() {
  const auto peek = cursor_.skip_whitespace();
  if (!peek) return cursor_.fail_at_peek(eof_list);
  if (*peek == ']') return false;
  if (first_) {
    first_ = false;
    return true;
  }
  if (*peek != ',') return cursor_.fail_at_peek("expected `,` or `]`");
  cursor_.advance();
  const auto after = cursor_.skip_whitespace();
  if (!after) return cursor_.fail_at_peek(eof_value);
  if (*after == ']') return cursor_.fail_at_peek(trailing_comma);
  return true;
}

Status ElementReader::end() {
  const auto peek = cursor_.skip_whitespace();
  if (!peek) return cursor_.fail_at_peek(eof_list);
  if (*peek == ']') {
    cursor_.advance();
    cursor_.end_container();
    return success();
  }
  if (*peek == ',') {
    cursor_.advance();
    // At the end of the text the optional is empty and compares unequal to ']', so a final comma
    // falls through to "trailing characters".
    if (cursor_.skip_whitespace() == ']') return cursor_.fail_at_peek(trailing_comma);
  }
  return cursor_.fail_at_peek(trailing_characters);
}

Outcome<std::string> read_string_value(Cursor& cursor, std::string_view expected) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(eof_value);
  if (*peek != '"') return cursor.invalid_type(expected);
  return cursor.read_string();
}

std::string ShallowValue::describe() const {
  switch (kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::number:
      return describe_number(number);
    case Kind::string:
      return describe_string(string);
    case Kind::sequence:
      return "sequence";
    case Kind::map:
      return "map";
  }
  return "null";
}

const ShallowValue* ShallowObject::find(std::string_view key) const {
  // Searching from the back returns the last of any repeated key; the cost is linear in the number
  // of members.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

namespace {

Outcome<ShallowValue> read_shallow_value(Cursor& cursor) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(eof_value);
  ShallowValue value;
  switch (*peek) {
    case 'n':
      if (auto s = cursor.read_literal("null"); !s) return s.failure();
      return value;
    case 't':
    case 'f':
      if (auto s = cursor.read_literal(*peek == 't' ? "true" : "false"); !s) return s.failure();
      value.kind = ShallowValue::Kind::boolean;
      value.boolean = *peek == 't';
      return value;
    case '"': {
      auto text = cursor.read_string();
      if (!text) return text.failure();
      value.kind = ShallowValue::Kind::string;
      value.string = std::move(*text);
      return value;
    }
    case '[':
    case '{':
      // skip_value opens and closes its nesting levels on the same cursor, so the top-level object
      // counts as one level toward max_depth and the depth is restored afterwards.
      if (auto s = cursor.skip_value(); !s) return s.failure();
      value.kind = *peek == '[' ? ShallowValue::Kind::sequence : ShallowValue::Kind::map;
      return value;
    default:
      if (*peek != '-' && !is_digit(*peek)) return cursor.fail_at_peek(expected_value);
      auto number = cursor.read_number();
      if (!number) return number.failure();
      value.kind = ShallowValue::Kind::number;
      value.number = *number;
      return value;
  }
}

}  // namespace

Outcome<std::optional<ShallowObject>> read_shallow_object(std::string_view text) {
  Cursor cursor(text);
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(eof_value);
  // A top-level value that is not an object is still fully checked, so invalid JSON gives an error
  // rather than none.
  if (*peek != '{') {
    if (auto s = cursor.skip_value(); !s) return s.failure();
    if (auto s = cursor.finish(); !s) return s.failure();
    return std::optional<ShallowObject>();
  }
  if (auto s = cursor.begin_container(); !s) return s.failure();
  ShallowObject object;
  MemberReader members(cursor);
  for (;;) {
    auto key = members.next_key();
    if (!key) return key.failure();
    if (!*key) break;
    if (auto s = members.colon(); !s) return s.failure();
    auto value = read_shallow_value(cursor);
    if (!value) return value.failure();
    object.members.emplace_back(std::move(**key), std::move(*value));
  }
  // members.end consumes the '}' and leaves the level that begin_container opened; finish then
  // refuses anything after it.
  if (auto s = members.end(); !s) return s.failure();
  if (auto s = cursor.finish(); !s) return s.failure();
  return std::optional<ShallowObject>(std::move(object));
}

}  // namespace zarvo::json
