/*
 * Routes each judged call to its answer. Refusals, rejections and preflights are answered at once,
 * and wrong-key calls are held unanswered. Builtin and dispatch calls run once per callback and
 * error id through the ledger, so a retried call shares the first run's answer.
 */
#include "shell/bridge/call_router.hpp"

#include <cstdio>

#include "commands/json/writer.hpp"

namespace zarvo {

void CallRouter::handle(IpcVerdict verdict, CallReply reply) {
  switch (verdict.kind) {
    case IpcVerdict::Kind::preflight:
      reply.refuse("", 204);  // an empty answer: nothing runs for OPTIONS
      return;
    case IpcVerdict::Kind::refuse:
      reply.refuse(verdict.refusal, verdict.refusal_status);
      return;
    case IpcVerdict::Kind::drop:
      std::fprintf(stderr, "dropped a command request with a wrong invoke key\n");
      dropped_.push_back(std::move(reply));
      if (dropped_.size() > kDroppedKept) {
        dropped_.front().abandon();
        dropped_.pop_front();
      }
      return;
    case IpcVerdict::Kind::reject:
      reply.answer(verdict.answer);
      return;
    case IpcVerdict::Kind::builtin:
    case IpcVerdict::Kind::dispatch:
      break;
  }
  const CallLedger::CallId id{verdict.callback, verdict.error};
  // Only the answer path is kept; when begin returns false the call is a retry and nothing runs
  // again.
  if (!ledger_.begin(id, std::move(reply.answer))) return;
  if (verdict.kind == IpcVerdict::Kind::builtin) {
    run_builtin(id, verdict.request);
    return;
  }
  const std::string name = verdict.request.name;
  // The name is copied first, because the request is moved into the runner.
  services_.run_command(std::move(verdict.request), [this, id, name](std::optional<CommandAnswer> answer) {
    if (!answer) {
      ledger_.settle(id, command_not_found(name));
      return;
    }
    // The scope is updated from the answer before the ledger replies to the page.
    allow_command_outputs(scope_, *answer);
    ledger_.settle(id, *answer);
  });
}

void CallRouter::run_builtin(CallLedger::CallId id, const CommandRequest& request) {
  // Only the file dialog is served here; any other allowed built-in, or a missing dialog service,
  // is answered as not found.
  if (request.name != kDialogOpen || !services_.open_dialog) {
    ledger_.settle(id, command_not_found(request.name));
    return;
  }
  const auto* json = std::get_if<JsonBody>(&request.body);
  Outcome<DialogOptions> options =
      read_dialog_options(json ? std::string_view(json->text) : std::string_view("{}"));
  if (!options) {
    ledger_.settle(id, CommandAnswer{false, json_string(options.error())});
    return;
  }
  const bool multiple = options->multiple;
  open_dialog(*options, [this, id, multiple](std::optional<std::vector<std::string>> paths) {
    if (paths) {
      for (const std::string& path : *paths) scope_.allow(path);
    }
    ledger_.settle(id, CommandAnswer{true, dialog_answer_json(paths, multiple)});
  });
}

void CallRouter::open_dialog(const DialogOptions& options, DialogDone done) {
  if (services_.scripted_dialog_answers) {
    // The counter gives the nth scripted answer to the nth dialog.
    done(scripted_dialog_answer(*services_.scripted_dialog_answers, scripted_dialogs_++));
    return;
  }
  services_.open_dialog(options, std::move(done));
}

}  // namespace zarvo
