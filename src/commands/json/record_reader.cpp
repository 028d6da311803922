/*
 * Reads the scalar values (strings, booleans, f32, i32, u16) that the generic reader in
 * record_reader.hpp bottoms out in, and the container-opening step its templates share. Each
 * reader skips white space and peeks first. End of text fails at the peek, and a wrong first
 * character fails as an invalid type naming the expected type. Only then is the value consumed,
 * and the target is assigned only after success, so a failure leaves it as it was.
 */
#include "commands/json/record_reader.hpp"

#include <limits>

namespace zarvo::json {
namespace {

// Only a minus sign or a digit may start a number, so any other first character is reported as an
// invalid type naming `expected` before read_number runs.
Outcome<Number> read_number_field(Cursor& cursor, std::string_view expected) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(eof_value);
  if (*peek != '-' && (*peek < '0' || *peek > '9')) return cursor.invalid_type(expected);
  return cursor.read_number();
}

template <class Integer>
Status read_integer(Cursor& cursor, Integer& out, std::string_view expected) {
  auto number = read_number_field(cursor, expected);
  if (!number) return number.failure();
  // Both bounds are widened so each sign compares against its own kind. For u16, low is 0 and high
  // is 65535, so 70000 and -1 both break out to "invalid value".
  constexpr auto low = static_cast<std::int64_t>(std::numeric_limits<Integer>::min());
  constexpr auto high = static_cast<std::uint64_t>(std::numeric_limits<Integer>::max());
  switch (number->kind) {
    case Number::Kind::unsigned_integer:
      if (number->unsigned_value > high) break;
      out = static_cast<Integer>(number->unsigned_value);
      return success();
    case Number::Kind::negative_integer:
      if (number->negative_value < low) break;
      out = static_cast<Integer>(number->negative_value);
      return success();
    // A floating number is refused as the wrong type, while an integer outside the range falls
    // through to "invalid value" below.
    case Number::Kind::floating:
      return cursor.fail_here(
          fmt::format("invalid type: {}, expected {}", describe_number(*number), expected));
  }
  return cursor.fail_here(fmt::format("invalid value: {}, expected {}", describe_number(*number), expected));
}

}  // namespace

namespace detail {

Status open_container(Cursor& cursor, char open, std::string_view expected) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(eof_value);
  if (*peek != open) return cursor.invalid_type(expected);
  return cursor.begin_container();
}

}  // namespace detail

Status read_value(Cursor& cursor, std::string& out) {
  auto text = read_string_value(cursor, "a string");
  if (!text) return text.failure();
  out = std::move(*text);
  return success();
}

Status read_value(Cursor& cursor, bool& out) {
  const auto peek = cursor.skip_whitespace();
  if (!peek) return cursor.fail_at_peek(eof_value);
  if (*peek != 't' && *peek != 'f') return cursor.invalid_type("a boolean");
  const bool value = *peek == 't';
  if (auto s = cursor.read_literal(value ? "true" : "false"); !s) return s;
  out = value;
  return success();
}

Status read_value(Cursor& cursor, float& out) {
  auto number = read_number_field(cursor, "f32");
  if (!number) return number.failure();
  // Integers go to the nearest f32 straight from their exact value, not through a double.
  switch (number->kind) {
    case Number::Kind::unsigned_integer:
      out = static_cast<float>(number->unsigned_value);
      break;
    case Number::Kind::negative_integer:
      out = static_cast<float>(number->negative_value);
      break;
    case Number::Kind::floating:
      out = static_cast<float>(number->value);
      break;
  }
  return success();
}

Status read_value(Cursor& cursor, std::int32_t& out) { return read_integer(cursor, out, "i32"); }
Status read_value(Cursor& cursor, std::uint16_t& out) { return read_integer(cursor, out, "u16"); }

}  // namespace zarvo::json
