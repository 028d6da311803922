/*
 * Checks how CallRouter acts on each verdict from the bridge. Settled verdicts are answered at
 * once, dropped requests are held unanswered up to a bound, dispatched calls go to the run_command
 * service, and dialog builtins go to open_dialog or to a file of scripted answers. Each call's way
 * back is a CallReply whose three callbacks record into a Received value. The fixture's
 * run_command only records the name and keeps the completion, so a test decides when and how each
 * command finishes by calling an entry of pending. Files that a command or a dialog reports are
 * added to the router's scope.
 */
#include "shell/bridge/call_router.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/json/writer.hpp"
#include "unit/temp_dir.hpp"

namespace zarvo {
namespace {

// What one call's way back received.
struct Received {
  // Every answer given to the call, in order, with its ok flag and JSON.
  std::vector<CommandAnswer> answers;
  // Each refusal as its text and HTTP status.
  std::vector<std::pair<std::string, int>> refusals;
  // How many times the router gave up on the call without sending anything.
  int abandoned = 0;
};

// The lambdas capture received by reference, so it must outlive every reply the router may still
// call.
CallReply recording(Received& received) {
  return CallReply{
      .answer = [&received](const CommandAnswer& answer) { received.answers.push_back(answer); },
      .refuse = [&received](const std::string& text,
                            int status) { received.refusals.emplace_back(text, status); },
      .abandon = [&received] { ++received.abandoned; },
  };
}

// The error id is set to callback + 1, so odd callbacks such as 1, 3 and 5 never share ids. Equal
// callbacks make the same call, which the router treats as sent again.
IpcVerdict verdict(IpcVerdict::Kind kind, std::string name = {}, std::string body = "{}",
                   std::uint64_t callback = 1) {
  IpcVerdict v;
  v.kind = kind;
  v.request.name = std::move(name);
  v.request.body = JsonBody{std::move(body)};
  v.callback = callback;
  v.error = callback + 1;
  return v;
}

// Builds a {"path": ...} object with the path escaped by json_string.
std::string path_answer(const std::string& path) { return "{\"path\":" + json_string(path) + "}"; }

class Calls : public ::testing::Test {
 protected:
  CallRouter::Services services() {
    return {
        .run_command =
            [this](CommandRequest request, std::function<void(std::optional<CommandAnswer>)> done) {
              // Nothing is run: the name goes to run and the completion to pending, both in call
              // order.
              run.push_back(request.name);
              pending.push_back(std::move(done));
            },
        .open_dialog = {},
        .scripted_dialog_answers = std::nullopt,
    };
  }

  std::vector<std::string> run;
  std::vector<std::function<void(std::optional<CommandAnswer>)>> pending;
  // A temporary folder named "calls" for the files the tests create.
  fixtures::TempDir dir_{"calls"};
};

TEST_F(Calls, SettledVerdictsAreAnsweredAtOnceAndRunNothing) {
  CallRouter calls(services());
  Received preflight, refused, rejected;
  calls.handle(verdict(IpcVerdict::Kind::preflight), recording(preflight));
  IpcVerdict refusal = verdict(IpcVerdict::Kind::refuse);
  refusal.refusal = "only POST and OPTIONS are allowed";
  refusal.refusal_status = 405;
  calls.handle(refusal, recording(refused));
  IpcVerdict rejection = verdict(IpcVerdict::Kind::reject);
  rejection.answer = {false, "\"Command plugin:dialog|save not allowed by ACL\""};
  calls.handle(rejection, recording(rejected));

  // A preflight goes out through refuse, with empty text and status 204.
  EXPECT_EQ(preflight.refusals, (std::vector<std::pair<std::string, int>>{{"", 204}}));
  EXPECT_EQ(refused.refusals,
            (std::vector<std::pair<std::string, int>>{{"only POST and OPTIONS are allowed", 405}}));
  // A reject is delivered as an ordinary answer holding the message, not as a refusal.
  ASSERT_EQ(rejected.answers.size(), 1u);
  EXPECT_EQ(rejected.answers[0].json, "\"Command plugin:dialog|save not allowed by ACL\"");
  EXPECT_TRUE(run.empty());
}

TEST_F(Calls, DroppedRequestsStayUnansweredUpToTheBound) {
  CallRouter calls(services());
  // One more than kDroppedKept is sent. When the last one arrives only the oldest is abandoned,
  // and all others stay held with nothing sent.
  std::vector<Received> dropped(kDroppedKept + 1);
  for (Received& received : dropped)
    calls.handle(verdict(IpcVerdict::Kind::drop, "extract_exif"), recording(received));
  EXPECT_EQ(dropped.front().abandoned, 1);
  for (const Received& received : dropped) {
    EXPECT_TRUE(received.answers.empty());
    EXPECT_TRUE(received.refusals.empty());
  }
  for (std::size_t i = 1; i < dropped.size(); ++i) EXPECT_EQ(dropped[i].abandoned, 0) << i;
  EXPECT_TRUE(run.empty());
}

TEST_F(Calls, ACallSentTwiceRunsOnceAndEveryCopyIsAnswered) {
  CallRouter calls(services());
  Received first, second, late;
  calls.handle(verdict(IpcVerdict::Kind::dispatch, "compute_phash"), recording(first));
  calls.handle(verdict(IpcVerdict::Kind::dispatch, "compute_phash"), recording(second));
  ASSERT_EQ(run.size(), 1u);
  // Completing the single run answers both waiting copies. The third copy, sent afterwards, is
  // answered from the stored result without running again.
  pending[0](CommandAnswer{true, "\"0011\""});
  calls.handle(verdict(IpcVerdict::Kind::dispatch, "compute_phash"), recording(late));
  EXPECT_EQ(run.size(), 1u);
  for (const Received* received : {&first, &second, &late}) {
    ASSERT_EQ(received->answers.size(), 1u);
    EXPECT_EQ(received->answers[0].json, "\"0011\"");
  }
}

TEST_F(Calls, ADeclinedNameIsNotFound) {
  CallRouter calls(services());
  Received received;
  calls.handle(verdict(IpcVerdict::Kind::dispatch, "no_such_command"), recording(received));
  // A nullopt completion means run_command did not know the name, and the router turns it into the
  // not-found message with ok false.
  pending.at(0)(std::nullopt);
  ASSERT_EQ(received.answers.size(), 1u);
  EXPECT_FALSE(received.answers[0].ok);
  EXPECT_EQ(received.answers[0].json, "\"Command no_such_command not found\"");
}

TEST_F(Calls, FilesACommandWroteEnterTheScope) {
  CallRouter calls(services());
  const std::string proxy = (dir_ / "proxy.webp").string();
  const std::string summary = (dir_ / "summary.jpg").string();
  std::ofstream(proxy) << "RIFF";
  std::ofstream(summary) << "JPEG";
  Received a, b;
  calls.handle(verdict(IpcVerdict::Kind::dispatch, "generate_webp", "{}", 1), recording(a));
  calls.handle(verdict(IpcVerdict::Kind::dispatch, "extract_exif", "{}", 3), recording(b));
  // The third CommandAnswer field names a file the command wrote, and only that path enters the
  // scope. The summary stays out even though it exists on disk.
  pending.at(0)(CommandAnswer{true, path_answer(proxy), proxy});
  pending.at(1)(CommandAnswer{true, path_answer(summary)});
  EXPECT_NE(calls.scope().find(proxy), nullptr);
  EXPECT_EQ(calls.scope().find(summary), nullptr);  // a command that writes nothing adds nothing
}

TEST_F(Calls, TheDialogOnlyRunsWhenItsServiceWasAdded) {
  CallRouter calls(services());
  Received received;
  // Without open_dialog, the dialog builtin answers not found and does nothing else.
  calls.handle(verdict(IpcVerdict::Kind::builtin, "plugin:dialog|open"), recording(received));
  ASSERT_EQ(received.answers.size(), 1u);
  EXPECT_EQ(received.answers[0].json, "\"Command plugin:dialog|open not found\"");
}

TEST_F(Calls, ChosenFilesAnswerTheDialogAndEnterTheScope) {
  CallRouter::Services with_dialog = services();
  std::vector<bool> asked_multiple;
  CallRouter::DialogDone answer_dialog;
  // The service keeps done so that the test can answer each dialog later, and it records the
  // multiple flag for each open.
  with_dialog.open_dialog = [&](const DialogOptions& options, CallRouter::DialogDone done) {
    asked_multiple.push_back(options.multiple);
    answer_dialog = std::move(done);
  };
  CallRouter calls(std::move(with_dialog));
  const std::string picked = (dir_ / "picked.jpg").string();
  std::ofstream(picked) << "JPEG";

  Received chosen, cancelled, malformed;
  calls.handle(
      verdict(IpcVerdict::Kind::builtin, "plugin:dialog|open", R"({"options":{"multiple":true}})", 1),
      recording(chosen));
  ASSERT_TRUE(answer_dialog);
  // multiple was true, so the single chosen file is answered as a one-element array, and it enters
  // the scope.
  answer_dialog(std::vector<std::string>{picked});
  calls.handle(verdict(IpcVerdict::Kind::builtin, "plugin:dialog|open", "{}", 3), recording(cancelled));
  answer_dialog(std::nullopt);
  // A non-boolean multiple is answered with the options error and never reaches open_dialog, so
  // asked_multiple ends with two entries.
  calls.handle(verdict(IpcVerdict::Kind::builtin, "plugin:dialog|open", R"({"options":{"multiple":1}})", 5),
               recording(malformed));

  EXPECT_EQ(asked_multiple, (std::vector<bool>{true, false}));
  ASSERT_EQ(chosen.answers.size(), 1u);
  EXPECT_EQ(chosen.answers[0].json, "[" + json_string(picked) + "]");
  EXPECT_NE(calls.scope().find(picked), nullptr);
  ASSERT_EQ(cancelled.answers.size(), 1u);
  EXPECT_EQ(cancelled.answers[0].json, "null");
  ASSERT_EQ(malformed.answers.size(), 1u);
  EXPECT_FALSE(malformed.answers[0].ok);
  EXPECT_TRUE(
      malformed.answers[0].json.starts_with("\"invalid args `options` for command `plugin:dialog|open`: "))
      << malformed.answers[0].json;
}

TEST_F(Calls, ScriptedAnswersReplaceThePersonInOrder) {
  const std::string first = (dir_ / "first.jpg").string();
  const std::string second = (dir_ / "second.jpg").string();
  std::ofstream(first) << "JPEG";
  std::ofstream(second) << "JPEG";
  const std::string script = (dir_ / "answers.txt").string();
  // Three lines: the first path, an empty line that answers a dialog as cancelled, and the second
  // path.
  std::ofstream(script) << first << "\n\n" << second << "\n";

  CallRouter::Services scripted = services();
  int native = 0;
  scripted.open_dialog = [&native](const DialogOptions&, CallRouter::DialogDone) { ++native; };
  scripted.scripted_dialog_answers = script;
  CallRouter calls(std::move(scripted));
  std::vector<Received> dialogs(3);
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    // Callbacks 10, 12 and 14 make three distinct calls, so none is taken as a resend of another.
    calls.handle(verdict(IpcVerdict::Kind::builtin, "plugin:dialog|open", "{}", 10 + 2 * i),
                 recording(dialogs[i]));
  }
  // With a script set, open_dialog is never called. The lines answer the dialogs in order, and
  // since multiple is not asked for, each path is a bare string.
  EXPECT_EQ(native, 0);
  EXPECT_EQ(dialogs[0].answers.at(0).json, json_string(first));
  EXPECT_EQ(dialogs[1].answers.at(0).json, "null");
  EXPECT_EQ(dialogs[2].answers.at(0).json, json_string(second));
  EXPECT_NE(calls.scope().find(second), nullptr);
}

}  // namespace
}  // namespace zarvo
