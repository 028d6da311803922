/*
 * Reads one named argument of a command request and checks its kind and range, turning each
 * problem into the argument error text the page receives. find_argument does the shared lookup,
 * read_text_argument checks for a string, and the read_unsigned template checks integer kind and
 * bound for the u32 and u8 readers.
 */
#include "shell/scheduler/command_arguments.hpp"

#include <fmt/format.h>

#include <limits>

namespace zarvo {
namespace {

Failure argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

Outcome<const json::ShallowValue*> find_argument(const RequestArguments& arguments, std::string_view command,
                                                 std::string_view key) {
  // A bytes body has no keys, so it is refused before any lookup.
  if (arguments.bytes_payload)
    return argument_error(
        command, key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command,
                    key));
  // A body that is valid JSON but not an object reads as if every key were missing.
  const json::ShallowValue* value = arguments.object ? arguments.object->find(key) : nullptr;
  if (value == nullptr)
    return argument_error(command, key, fmt::format("command {} missing required key {}", command, key));
  return value;
}

template <class Integer>
Outcome<Integer> read_unsigned(const RequestArguments& arguments, std::string_view command,
                               std::string_view key, std::string_view expected) {
  auto found = find_argument(arguments, command, key);
  if (!found) return found.failure();
  const json::ShallowValue& value = **found;
  using Kind = json::Number::Kind;
  // A number with a fraction or exponent counts as the wrong type, not as an out-of-range value.
  if (value.kind != json::ShallowValue::Kind::number || value.number.kind == Kind::floating)
    return argument_error(command, key,
                          fmt::format("invalid type: {}, expected {}", value.describe(), expected));
  // A negative integer or one above the target's maximum is an invalid value; for example, 256 for
  // u8 fails because 256 > 255, while 255 passes.
  if (value.number.kind == Kind::negative_integer ||
      value.number.unsigned_value > std::numeric_limits<Integer>::max())
    return argument_error(command, key,
                          fmt::format("invalid value: {}, expected {}", value.describe(), expected));
  // The cast cannot truncate because the bound was checked above.
  return static_cast<Integer>(value.number.unsigned_value);
}

}  // namespace

Outcome<std::string_view> read_text_argument(const RequestArguments& arguments, std::string_view command,
                                             std::string_view key) {
  auto found = find_argument(arguments, command, key);
  if (!found) return found.failure();
  const json::ShallowValue& value = **found;
  if (value.kind != json::ShallowValue::Kind::string)
    return argument_error(command, key,
                          fmt::format("invalid type: {}, expected a borrowed string", value.describe()));
  // The view points into the parsed object's string, so it is valid only while that object lives.
  return std::string_view(value.string);
}

Outcome<std::uint32_t> read_u32_argument(const RequestArguments& arguments, std::string_view command,
                                         std::string_view key) {
  return read_unsigned<std::uint32_t>(arguments, command, key, "u32");
}

Outcome<std::uint8_t> read_u8_argument(const RequestArguments& arguments, std::string_view command,
                                       std::string_view key) {
  return read_unsigned<std::uint8_t>(arguments, command, key, "u8");
}

}  // namespace zarvo
