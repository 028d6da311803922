#pragma once
// What the shell does with a judged command request, whichever transport carried it: answers it
// at once, holds it unanswered, opens the file dialog or hands it to the command runner, and
// keeps the scope of local files the page may be shown up to date with the answers.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/file_dialog.hpp"
#include "shell/bridge/call_judgement.hpp"
#include "shell/bridge/call_ledger.hpp"
#include "shell/serving/local_files.hpp"

namespace zarvo {

// One call's way back to the page.
struct CallReply {
  std::function<void(const CommandAnswer&)> answer;
  std::function<void(const std::string& text, int status)> refuse;
  std::function<void()> abandon;  // fails the transport without an answer
};

// Requests dropped for a wrong key stay unanswered; beyond this many the oldest is abandoned, so
// a script that floods the bridge cannot grow the program without bound.
inline constexpr std::size_t kDroppedKept = 64;

// Used on the main thread only.
class CallRouter {
 public:
  // Runs one of the program's commands and reports its answer on the main thread, or nothing for
  // a name prepare_command declined; in the program, the scheduler (CommandScheduler::submit).
  using RunCommand = std::function<void(CommandRequest, std::function<void(std::optional<CommandAnswer>)>)>;
  // The paths the person chose, nothing when they cancelled.
  using DialogDone = std::function<void(std::optional<std::vector<std::string>>)>;
  using OpenDialog = std::function<void(const DialogOptions&, DialogDone)>;

  struct Services {
    RunCommand run_command;
    OpenDialog open_dialog;  // empty: the file-dialog service was not added
    // When set, the dialog's answers are read from this file instead of asking a person.
    std::optional<std::string> scripted_dialog_answers;
  };

  explicit CallRouter(Services services) : services_(std::move(services)) {}

  void handle(IpcVerdict verdict, CallReply reply);

  const LocalFileScope& scope() const { return scope_; }

 private:
  void run_builtin(CallLedger::CallId id, const CommandRequest& request);
  void open_dialog(const DialogOptions& options, DialogDone done);

  Services services_;
  CallLedger ledger_;
  LocalFileScope scope_;
  std::deque<CallReply> dropped_;
  std::size_t scripted_dialogs_ = 0;
};

}  // namespace zarvo
