#pragma once
// The one place where a page request enters the program's own logic: matches one of the
// program's command names exactly, reads its arguments by key and kind once, plans the command on
// them, runs it and answers the pending call exactly once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/command_plan.hpp"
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

// A request whose arguments are read: the plan the scheduler runs it by, and the call of the
// command on those same values. Running it answers exactly once and lets no exception out.
struct PreparedCommand {
  CommandPlan plan;
  std::function<void(const AnswerDelivery&)> run;
};

// Reads the request's arguments and plans its command (file system work: never on the main
// thread); nothing for a name that is not one of the program's commands. A request the command
// refuses (bad arguments, a body that is not JSON) gets a quick plan touching nothing.
std::optional<PreparedCommand> prepare_command(CommandRequest request);

// prepare_command, then run. Returns true after the answer was handed to `deliver`; returns false, answering
// nothing, for a name that is not one of the program's commands (the caller then answers "Command {} not
// found").
bool dispatch_command(CommandRequest request, const AnswerDelivery& deliver);

// The contract the page's bridge is held to, generated from the command table: one JSON object per
// line and command with its name, argument keys, result record (keys in order, nested records
// spelled out) and the result field naming a produced file (or null). The page's unit tests compare
// web/lib/command-contract.json, which holds this text, with the bridge.
std::string command_contract_json();

}  // namespace zarvo
