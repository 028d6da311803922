#pragma once
// One answer to the page's pending call, as the scheduler hands it to the bridge and the bridge to
// the transport that carried the call.

#include <functional>
#include <optional>
#include <string>

namespace zarvo {

// On success `json` is the result's JSON text and resolves the call; on failure `json` is the JSON
// text of the error value (a JSON string) and rejects it. Beside it, for the shell only: the file
// the command wrote for the page to show, as its result names it.
struct CommandAnswer {
  bool ok = false;
  std::string json;
  std::optional<std::string> produced_file = {};
};

using AnswerDelivery = std::function<void(CommandAnswer)>;

}  // namespace zarvo
