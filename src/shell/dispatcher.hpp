#pragma once
// The one place where a page request enters the program's own logic: matches one of the
// program's command names exactly, reads its arguments by key and kind, runs the command and
// answers the pending call exactly once.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/json/writer.hpp"

namespace zarvo {

// The request body as the shell received it: JSON text of the arguments, or raw bytes (which no
// command accepts).
struct JsonBody {
  std::string text;
};
struct BytesBody {
  std::vector<std::uint8_t> bytes;
};

struct CommandRequest {
  std::string name;
  std::variant<JsonBody, BytesBody> body;
};

// Returns true after the answer was handed to `deliver`; returns false, answering nothing, for a
// name that is not one of the program's commands (the caller then answers "Command {} not found").
bool dispatch_command(CommandRequest request, const AnswerDelivery& deliver);

// The contract the page's bridge is held to, generated from the command table: one JSON object per
// line and command with its name, argument keys, result record (keys in order, nested records
// spelled out) and the result field naming a produced file (or null). The page's unit tests compare
// web/lib/command-contract.json, which holds this text, with the bridge.
std::string command_contract_json();

}  // namespace zarvo
