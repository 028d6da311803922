#pragma once
// The one place where a page request enters the program's own logic: matches one of the
// program's command names exactly, reads its arguments by key and kind once, plans the command on
// them, runs it and answers the pending call exactly once.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/command_plan.hpp"
#include "shell/scheduler/command_answer.hpp"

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
// command on those same values. Running it answers exactly once; the one exception it may let out
// is std::bad_alloc, when not even its failure's answer found memory.
struct PreparedCommand {
  CommandPlan plan;
  std::function<void(const AnswerDelivery&)> run;
};

// Reads the request's arguments and plans its command (file system work: never on the main
// thread); nothing for a name that is not one of the program's commands. A request the command
// refuses (bad arguments, a body that is not JSON) gets a quick plan touching nothing. The program
// calls it through its scheduler (CommandScheduler), which runs what it prepared.
std::optional<PreparedCommand> prepare_command(CommandRequest request);

// prepare_command, then run, on the calling thread: the way in for zarvo-invoke, the tests and the
// fuzz target. Returns true after the answer was handed to `deliver`; returns false, answering
// nothing, for a name that is not one of the program's commands (the caller then answers "Command
// {} not found").
bool dispatch_command(CommandRequest request, const AnswerDelivery& deliver);

// A call that answers `message` as its error and touches nothing.
PreparedCommand refused_call(std::string message);

// The last guard of every call: its answer when its preparation or its command let `error` out.
// "Command `{}` ran out of memory" for std::bad_alloc, "Command `{}` failed: {}" with the text of
// any other std::exception, "Command `{}` failed with an unknown error" for the rest. Throws
// std::bad_alloc when not even that answer finds memory.
CommandAnswer escaped_exception_answer(std::string_view name, std::exception_ptr error);

// Prepares one call of the command `name` (a name that outlives the call) under that guard: a
// preparation that throws (a plan that could not be made) answers the call with the guard's error
// and touches nothing, so its command, whose files are unknown, never runs; what the prepared
// command lets out answers its call unless it had answered already. Like the guard, it lets out
// std::bad_alloc when not even the answer finds memory.
PreparedCommand guarded_preparation(std::string_view name, const std::function<PreparedCommand()>& prepare);

// The contract the page's bridge is held to, generated from the command table and the scheduler's
// lanes: how many uploads run at once ("uploadsAtOnce", which the page and the batch benchmark
// read), then under "commands" one JSON object per line and command with its name, argument
// keys, result record (keys in order, nested records spelled out) and the result field naming a
// produced file (or null). The page's unit tests compare web/lib/command-contract.json, which
// holds this text, with the bridge.
std::string command_contract_json();

}  // namespace zarvo
