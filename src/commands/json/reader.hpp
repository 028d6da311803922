#pragma once
// The one strict JSON reader (RFC 8259) of the program. Every JSON text that reaches a command
// (`paramsJson`, `headersJson`, the request arguments) is read in one forward pass over a Cursor,
// with one byte of look-ahead and no document tree: typed readers turn each value into its field
// while they read it and stop at the first fault.
//
// Error texts. Every failure is one text "{message} at line {L} column {C}". L is 1 plus the
// number of line feeds before the error position; C is the number of bytes from the start of that
// line to the position. Two positions are used, and each primitive below says which:
//   - "at the peeked byte": just after the byte that revealed the fault (so C is that byte's
//     1-based column), or the end of the text when it ended. Used for syntax faults.
//   - "here": just after the last consumed byte. Used for type, range, length and field faults,
//     which are found after a whole string, number or literal was read.
// A value of the wrong kind that is an array or an object is not consumed, so its fault points
// just before it.
//
// Syntax messages (exact texts): "EOF while parsing a value", "EOF while parsing an object",
// "EOF while parsing a list", "EOF while parsing a string", "expected value", "expected ident",
// "expected `:`", "expected `,` or `}`", "expected `,` or `]`", "key must be a string",
// "trailing comma", "trailing characters", "invalid number", "number out of range",
// "invalid escape", "control character (\u0000-\u001F) found while parsing a string",
// "lone leading surrogate in hex escape", "unexpected end of hex escape",
// "invalid unicode code point" (a string whose raw bytes are not UTF-8), and
// "recursion limit exceeded" (arrays and objects nested deeper than Cursor::max_depth).
//
// Typical use, a record reader for an object of string members:
//
//   json::Cursor cursor(text);
//   auto peek = cursor.skip_whitespace();
//   if (!peek) return cursor.fail_at_peek(json::eof_value);
//   if (*peek != '{') return cursor.invalid_type("a map");
//   if (auto s = cursor.begin_container(); !s) return s.failure();
//   json::MemberReader members(cursor);
//   for (;;) {
//     auto key = members.next_key();           // std::nullopt at the closing brace
//     if (!key) return key.failure();
//     if (!*key) break;
//     if (auto s = members.colon(); !s) return s.failure();
//     auto value = json::read_string_value(cursor, "a string");
//     if (!value) return value.failure();
//     ... store **key and *value ...
//   }
//   if (auto s = members.end(); !s) return s.failure();
//   if (auto s = cursor.finish(); !s) return s.failure();

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/outcome.hpp"

namespace zarvo::json {

inline constexpr std::string_view eof_value = "EOF while parsing a value";

// A JSON number as read: its kind, its value and the text exactly as written.
struct Number {
  // An integer has neither fraction nor exponent, fits 64 bits and is not -0; any other number
  // is floating (so 1.0, 5e3, -0 and 18446744073709551616 are floating).
  enum class Kind { unsigned_integer, negative_integer, floating };
  Kind kind = Kind::floating;
  std::uint64_t unsigned_value = 0;  // kind unsigned_integer
  std::int64_t negative_value = 0;   // kind negative_integer
  double value = 0;                  // every kind: the nearest double (integers included)
  std::string_view written;          // the number's bytes in the text
};

// "integer `-1`", "floating point `1.5`", "floating point `5500.0`": how a message names a number.
std::string describe_number(const Number& number);
// "string \"62\"": how a message names a string (quotes, backslashes and control characters
// escaped by backslashes). A string longer than kDescribedStringBytes shows only its start and
// "…", so a message stays a sentence whatever a request sends.
inline constexpr std::size_t kDescribedStringBytes = 120;
std::string describe_string(std::string_view text);
// The shortest digits that read back as the same double, in plain notation (never an exponent),
// with ".0" when there is no fraction: 5500.0, 0.5, -0.0, 0.0000001.
std::string plain_shortest(double value);

class Cursor {
 public:
  // Deeper nesting is refused with "recursion limit exceeded": no text can exhaust the stack or
  // the memory of the reader, however it nests.
  static constexpr std::size_t max_depth = 10000;

  explicit Cursor(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  std::size_t offset() const { return index_; }
  bool at_end() const { return index_ >= text_.size(); }
  // The next byte, or none at the end of the text. Consumes nothing.
  std::optional<char> peek() const {
    if (at_end()) return std::nullopt;
    return text_[index_];
  }
  // Consumes one byte; nothing at the end of the text.
  void advance() {
    if (!at_end()) ++index_;
  }
  // Consumes space, tab, line feed and carriage return (nothing else is white space, a byte-order
  // mark neither) and returns the next byte, or none at the end.
  std::optional<char> skip_whitespace();

  // A failure "{message} at line {} column {}" at the position "here" / "at the peeked byte".
  Failure fail_here(std::string_view message) const;
  Failure fail_at_peek(std::string_view message) const;

  // Reads one string at the cursor (which must be at its opening quote), escapes resolved, and
  // checks that it is UTF-8 with paired surrogate escapes.
  Outcome<std::string> read_string();
  // Reads one number at the cursor (which must be at '-' or a digit). A value beyond the double
  // range fails with "number out of range" (here); a value too small for a double becomes zero.
  Outcome<Number> read_number();
  // Reads `word` (null, true or false) at the cursor: "expected ident" at the first wrong byte,
  // "EOF while parsing a value" when the text ends inside the word.
  Status read_literal(std::string_view word);
  // Reads past one value of any kind after white space, testing only its grammar: strings for
  // their end, control characters, escape forms and UTF-8; numbers for their written form only.
  // Iterative, bounded by max_depth.
  Status skip_value();

  // At a value that does not have the kind a reader expects (after white space): reads a scalar
  // to describe it, leaves an array or object unconsumed, and fails with
  // "invalid type: {description}, expected {expected}" (here). A byte that starts no value
  // fails with "expected value" (at the peeked byte); syntax faults of the scalar win.
  Failure invalid_type(std::string_view expected);

  // Consumes the '[' or '{' at the cursor and counts one more level of nesting.
  Status begin_container();
  // After the last element or member: leaves one level of nesting.
  void end_container() {
    if (depth_ > 0) --depth_;
  }

  // After the top-level value: only white space may follow ("trailing characters").
  Status finish();

 private:
  Outcome<std::string> scan_string(bool decode);
  Status scan_number_grammar(bool& has_fraction_or_exponent);
  Outcome<std::uint16_t> read_hex_escape();
  Failure fail_at(std::size_t position, std::string_view message) const;

  std::string_view text_;
  std::size_t index_ = 0;
  std::size_t depth_ = 0;
};

// The members of one object, in text order. The object's '{' has been consumed by
// Cursor::begin_container.
class MemberReader {
 public:
  explicit MemberReader(Cursor& cursor) : cursor_(cursor) {}
  // The next member's key (escapes resolved), after its comma; none at the closing brace, which
  // stays unconsumed. The colon is not read yet, so a caller can refuse a key before its value.
  Outcome<std::optional<std::string>> next_key();
  // The colon after the key.
  Status colon();
  // At the closing brace (after next_key returned none): consumes it and leaves the nesting level.
  Status end();

 private:
  Cursor& cursor_;
  bool first_ = true;
};

// The elements of one array, in text order. The array's '[' has been consumed by
// Cursor::begin_container.
class ElementReader {
 public:
  explicit ElementReader(Cursor& cursor) : cursor_(cursor) {}
  // True when another element follows (its comma consumed), false at the closing bracket, which
  // stays unconsumed.
  Outcome<bool> next();
  // Consumes the closing bracket and leaves the nesting level. Anything else where the bracket
  // must be fails: "trailing comma" for a comma before it, otherwise "trailing characters", or
  // "EOF while parsing a list" at the end of the text.
  Status end();

 private:
  Cursor& cursor_;
  bool first_ = true;
};

// A string value after white space, or "invalid type: ..., expected {expected}".
Outcome<std::string> read_string_value(Cursor& cursor, std::string_view expected);

// One JSON value as the request arguments need it: scalars with their value, arrays and objects
// only as their kind (their content is checked for grammar and skipped).
struct ShallowValue {
  enum class Kind { null, boolean, number, string, sequence, map };
  Kind kind = Kind::null;
  bool boolean = false;
  Number number;       // kind number; `written` points into the text that was read
  std::string string;  // kind string, escapes resolved
  // "null", "boolean `true`", "integer `-1`", "floating point `1.5`", "string \"62\"",
  // "sequence", "map".
  std::string describe() const;
};

struct ShallowObject {
  std::vector<std::pair<std::string, ShallowValue>> members;  // in text order
  // The value of `key` (exact bytes); of a repeated key the last one, as a JSON object keeps it.
  const ShallowValue* find(std::string_view key) const;
};

// Reads a whole JSON text. Its members when it is an object; none when it is valid JSON of
// another kind; a reader error when it is not valid JSON text.
Outcome<std::optional<ShallowObject>> read_shallow_object(std::string_view text);

}  // namespace zarvo::json
