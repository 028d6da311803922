#pragma once
// Reading one argument of a command request by key and kind. Each failure is the full argument
// error text the page receives: "invalid args `{key}` for command `{command}`: {reason}".

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "commands/json/reader.hpp"
#include "commands/outcome.hpp"

namespace zarvo {

// The request's arguments as the dispatcher read them from the body.
struct RequestArguments {
  // The members when the body was a JSON object; null for any other JSON value.
  const json::ShallowObject* object = nullptr;
  // The body was raw bytes, which no command accepts.
  bool bytes_payload = false;
};

// Text: any JSON string, handed on as a view into `arguments`, which must outlive its use.
Outcome<std::string_view> read_text_argument(const RequestArguments& arguments, std::string_view command,
                                             std::string_view key);
// A JSON integer (no fraction, no exponent) from 0 to 4294967295.
Outcome<std::uint32_t> read_u32_argument(const RequestArguments& arguments, std::string_view command,
                                         std::string_view key);
// A JSON integer (no fraction, no exponent) from 0 to 255.
Outcome<std::uint8_t> read_u8_argument(const RequestArguments& arguments, std::string_view command,
                                       std::string_view key);

// The reader of the kind that a command's parameter type names.
template <class T>
Outcome<T> read_argument(const RequestArguments& arguments, std::string_view command, std::string_view key) {
  if constexpr (std::is_same_v<T, std::string_view>)
    return read_text_argument(arguments, command, key);
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return read_u32_argument(arguments, command, key);
  else {
    static_assert(std::is_same_v<T, std::uint8_t>, "commands take text, u32 or u8 arguments");
    return read_u8_argument(arguments, command, key);
  }
}

}  // namespace zarvo
