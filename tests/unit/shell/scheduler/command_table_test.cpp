/*
 * Checks bind_command, which joins a command, its plan function and its argument keys into one
 * entry, and guarded_preparation, which turns an exception thrown while planning into an answered
 * error. prepare parses a body, prepares it under the guard, runs the result and requires exactly
 * one answer. The tests show that the plan and the command see the same parsed value, and that a
 * throwing plan or a refused argument gives an empty quick-lane plan and an error answer without
 * running the command. The last test shows that respond_with_result sends a failure as its
 * unchanged text inside a JSON string.
 */
#include "shell/scheduler/command_table.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/compute_phash.hpp"
#include "commands/write_xmp.hpp"

namespace zarvo {
namespace {

// Counts how many times the command runs, so the failure cases can show that it never ran.
int echo_calls = 0;

// Returns the path as the hash, so the answer shows that the command read the same value the plan
// read.
Outcome<PerceptualHashResult> echo_path(std::string_view path) {
  ++echo_calls;
  return PerceptualHashResult{std::string(path), "echo"};
}
// The memory of 7 differs from any default, so the test can tell that this plan was kept.
CommandPlan reading_plan(std::string_view path) { return {CommandLane::pool, {std::string(path)}, {}, 7}; }
CommandPlan failing_plan(std::string_view) { throw std::runtime_error("no plan"); }
// A bad_alloc from planning is answered as "ran out of memory", not with the generic failure text.
CommandPlan plan_without_memory(std::string_view) { throw std::bad_alloc(); }

struct Prepared {
  CommandPlan plan;
  std::string answer;
};

// Prepares and runs one call as the dispatcher does, under its guard.
Prepared prepare(const CommandBinding& binding, std::string_view body) {
  auto parsed = std::make_shared<ParsedArguments>();
  parsed->object = std::move(*json::read_shallow_object(body));
  if (parsed->object) parsed->arguments.object = &*parsed->object;
  PreparedCommand prepared =
      guarded_preparation("echo", [&] { return binding.prepare("echo", {}, std::move(parsed)); });
  Prepared out{std::move(prepared.plan), {}};
  int answers = 0;
  prepared.run([&](CommandAnswer answer) {
    ++answers;
    out.answer = answer.json;
  });
  EXPECT_EQ(answers, 1);
  return out;
}

TEST(CommandTable, ThePlanAndTheCommandShareTheArgumentsReadOnce) {
  const Prepared planned = prepare(bind_command<echo_path, reading_plan, "path">, R"({"path":"a.jpg"})");
  EXPECT_EQ(planned.plan.lane, CommandLane::pool);
  EXPECT_EQ(planned.plan.reads, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(planned.plan.memory, 7u);
  EXPECT_EQ(planned.answer, R"({"perceptualHash":"a.jpg","algorithm":"echo"})");
}

// Run unplanned, the command could overwrite the output of another one writing the same file.
TEST(CommandTable, ACallWhosePlanFailsAnswersTheErrorAndItsCommandNeverRuns) {
  const std::pair<CommandBinding, std::string> cases[] = {
      {bind_command<echo_path, failing_plan, "path">, R"("Command `echo` failed: no plan")"},
      {bind_command<echo_path, plan_without_memory, "path">, R"("Command `echo` ran out of memory")"},
  };
  for (const auto& [binding, answer] : cases) {
    echo_calls = 0;
    const Prepared planned = prepare(binding, R"({"path":"a.jpg"})");
    EXPECT_EQ(planned.answer, answer);
    EXPECT_EQ(echo_calls, 0) << answer;
    // When planning fails, the plan is replaced by an empty quick-lane plan with no reads, writes
    // or memory.
    EXPECT_EQ(planned.plan.lane, CommandLane::quick);
    EXPECT_TRUE(planned.plan.reads.empty() && planned.plan.writes.empty() && planned.plan.memory == 0);
  }
}

TEST(CommandTable, ARefusedArgumentIsPlannedAsNothingAndAnswersItsError) {
  const Prepared refused = prepare(bind_command<echo_path, reading_plan, "path">, R"({"path":1})");
  EXPECT_EQ(refused.plan.lane, CommandLane::quick);
  EXPECT_TRUE(refused.plan.reads.empty());
  EXPECT_EQ(
      refused.answer,
      R"("invalid args `path` for command `echo`: invalid type: integer `1`, expected a borrowed string")");
}

TEST(CommandTable, AFailureIsDeliveredOnceAsTheUnchangedTextInAJsonString) {
  std::vector<CommandAnswer> delivered;
  respond_with_result(
      Outcome<XmpWriteResult>(fail("Failed to write /a \"b\".xmp:\nNo space left (os error 28)")),
      [&](CommandAnswer answer) { delivered.push_back(std::move(answer)); });
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_FALSE(delivered[0].ok);
  // The custom j delimiter is needed because the text ends in `28)"`, which would close a plain
  // raw string; the quote and the newline come out escaped as \" and \n.
  EXPECT_EQ(delivered[0].json, R"j("Failed to write /a \"b\".xmp:\nNo space left (os error 28)")j");
}

}  // namespace
}  // namespace zarvo
