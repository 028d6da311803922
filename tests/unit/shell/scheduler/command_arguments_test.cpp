/*
 * Checks how an entry built by prepare_command_call reads a command's arguments from a JSON object
 * by key and by kind, and the exact error text it answers when a key is missing or has the wrong
 * kind. Fake image commands with the real signatures log each call in the shared calls vector, so
 * each case can tell whether the command ran and with which values. run_entry parses the body,
 * hands it to the preparer, runs the prepared command and collects every answer delivered. A last
 * test reads a text argument from a request that carried a bytes payload instead of JSON.
 */
#include "shell/scheduler/command_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "commands/extract_exif.hpp"
#include "commands/generate_webp.hpp"
#include "shell/scheduler/command_table.hpp"

namespace zarvo {
namespace {

// Stand-ins with the signatures of the image commands, recording what reached them.
std::vector<std::string> calls;

// Logs the call as "path|max_edge|quality", for example "p|4294967295|0", and returns a result
// that echoes the arguments, so a passing case shows both what arrived and how the result is
// written out.
Outcome<WebpProxyResult> fake_generate_webp(std::string_view path, std::uint32_t max_edge,
                                            std::uint8_t quality) {
  // std::to_string takes the uint8_t quality as an int, so 255 is logged as "255" and not as a
  // character.
  calls.push_back(std::string(path) + "|" + std::to_string(max_edge) + "|" + std::to_string(quality));
  WebpProxyResult result;
  result.path = std::string(path);
  result.max_edge = max_edge;
  result.quality = quality;
  return result;
}

// Logs the path and then fails every time, so any case that reaches it expects ok to be false and
// an answer that names the path.
Outcome<ExifResult> fake_extract_exif(std::string_view path) {
  calls.push_back(std::string(path));
  return fail("EXIF extraction failed for " + std::string(path));
}

// Accepts the command's own parameter types and returns an empty plan, so these cases test
// argument reading alone.
template <class... Parameters>
CommandPlan no_plan(Parameters...) {
  return {};
}

// Prepares and runs one table entry on a JSON body; returns the answers delivered.
std::vector<CommandAnswer> run_entry(Preparer prepare, std::string_view name, std::string_view body) {
  // A body that parses but is not an object, such as "[]", leaves the inner value empty and
  // arguments.object unset; that case expects the missing-key error for path.
  auto object = json::read_shallow_object(body);
  EXPECT_TRUE(object) << body;
  auto parsed = std::make_shared<ParsedArguments>();
  if (object && *object) {
    parsed->object = std::move(**object);
    // The pointer aims into the object held by the shared ParsedArguments, which is moved into
    // prepare as a whole, so the pointer stays valid while the command runs.
    parsed->arguments.object = &*parsed->object;
  }
  std::vector<CommandAnswer> answers;
  // Every answer the prepared command delivers is collected; the loop below then requires exactly
  // one.
  prepare(name, {}, std::move(parsed)).run([&](CommandAnswer answer) {
    answers.push_back(std::move(answer));
  });
  return answers;
}

// An empty answer means the delivered JSON is not compared; an empty call means the command must
// not have run.
struct ArgumentCase {
  std::string body;
  std::string answer;  // the JSON text delivered
  bool ok;
  std::string call;  // what reached the command, empty when it did not run
};

// The cases show these rules: unknown keys such as "extra" are ignored; keys match
// case-sensitively, so "Path" counts as missing; with a duplicate key the last value wins (" é ");
// keys may come in any order; and the first key that fails, in declared order, is the one
// reported, so {"path":7,"maxEdge":-1} names path.
TEST(CommandArguments, ReadsByKeyAndKindWithTheExactErrors) {
  constexpr Preparer webp =
      prepare_command_call<fake_generate_webp, no_plan<std::string_view, std::uint32_t, std::uint8_t>, "path",
                           "maxEdge", "quality">;
  constexpr Preparer exif = prepare_command_call<fake_extract_exif, no_plan<std::string_view>, "path">;
  const std::string webp_prefix = R"("invalid args `maxEdge` for command `generate_webp`: )";
  // Numbers written as floating point are refused even when whole (5.0, 1e3 shown as 1000.0), and
  // -0 is read as -0.0; integers must fit u32 (0 to 4294967295) or u8 (0 to 255).
  const std::pair<Preparer, ArgumentCase> cases[] = {
      {exif, {R"({"path":"/a.jpg","extra":1})", R"("EXIF extraction failed for /a.jpg")", false, "/a.jpg"}},
      {exif,
       {R"({})",
        R"("invalid args `path` for command `extract_exif`: command extract_exif missing required key path")",
        false, ""}},
      {exif,
       {R"([])",
        R"("invalid args `path` for command `extract_exif`: command extract_exif missing required key path")",
        false, ""}},
      {exif,
       {R"({"Path":"/a.jpg"})",
        R"("invalid args `path` for command `extract_exif`: command extract_exif missing required key path")",
        false, ""}},
      {exif,
       {R"({"path":null})",
        R"("invalid args `path` for command `extract_exif`: invalid type: null, expected a borrowed string")",
        false, ""}},
      {exif,
       {R"({"path":["a"]})",
        R"("invalid args `path` for command `extract_exif`: invalid type: sequence, expected a borrowed string")",
        false, ""}},
      {exif,
       {R"({"path":{"a":1}})",
        R"("invalid args `path` for command `extract_exif`: invalid type: map, expected a borrowed string")",
        false, ""}},
      {exif,
       {R"({"path":false})",
        R"("invalid args `path` for command `extract_exif`: invalid type: boolean `false`, expected a borrowed string")",
        false, ""}},
      {exif, {R"({"path":"first","path":" \u00e9 "})", R"("EXIF extraction failed for  é ")", false, " é "}},
      {webp,
       {R"({"path":"p","maxEdge":1.5,"quality":1})",
        webp_prefix + R"(invalid type: floating point `1.5`, expected u32")", false, ""}},
      {webp,
       {R"({"path":"p","maxEdge":5.0,"quality":1})",
        webp_prefix + R"(invalid type: floating point `5.0`, expected u32")", false, ""}},
      {webp,
       {R"({"path":"p","maxEdge":1e3,"quality":1})",
        webp_prefix + R"(invalid type: floating point `1000.0`, expected u32")", false, ""}},
      {webp,
       {R"({"path":"p","maxEdge":-1,"quality":1})",
        webp_prefix + R"(invalid value: integer `-1`, expected u32")", false, ""}},
      {webp,
       {R"({"path":"p","maxEdge":4294967296,"quality":1})",
        webp_prefix + R"(invalid value: integer `4294967296`, expected u32")", false, ""}},
      {webp,
       {R"({"path":"p","maxEdge":-0,"quality":1})",
        webp_prefix + R"(invalid type: floating point `-0.0`, expected u32")", false, ""}},
      {webp,
       {R"({"path":"p","maxEdge":1,"quality":256})",
        R"("invalid args `quality` for command `generate_webp`: invalid value: integer `256`, expected u8")",
        false, ""}},
      {webp,
       {R"({"path":"p","maxEdge":1,"quality":"62"})",
        R"("invalid args `quality` for command `generate_webp`: invalid type: string \"62\", expected u8")",
        false, ""}},
      {webp,
       {R"({"path":"","maxEdge":1})",
        R"("invalid args `quality` for command `generate_webp`: command generate_webp missing required key quality")",
        false, ""}},
      {webp,
       {R"({"path":7,"maxEdge":-1})",
        R"("invalid args `path` for command `generate_webp`: invalid type: integer `7`, expected a borrowed string")",
        false, ""}},
      {webp,
       {R"({"quality":255,"maxEdge":0,"path":""})",
        R"({"path":"","contentType":"image/webp","maxEdge":0,"quality":255,"width":0,"height":0,"byteSize":0,"analysis":{"averageLuminance":0.0,"contrast":0.0,"averageSaturation":0.0,"warmth":0.0,"tintBias":0.0,"shadowRatio":0.0,"highlightRatio":0.0}})",
        true, "|0|255"}},
      {webp, {R"({"path":"p","maxEdge":4294967295,"quality":0})", "", true, "p|4294967295|0"}},
  };
  for (const auto& [run, c] : cases) {
    calls.clear();
    // The command name in the error text is chosen by comparing the preparer pointers.
    const std::string_view name = run == webp ? "generate_webp" : "extract_exif";
    const std::vector<CommandAnswer> answers = run_entry(run, name, c.body);
    ASSERT_EQ(answers.size(), 1u) << c.body;
    EXPECT_EQ(answers[0].ok, c.ok) << c.body;
    // The last case leaves its answer empty, so only its ok flag and call are checked.
    if (!c.answer.empty()) {
      EXPECT_EQ(answers[0].json, c.answer) << c.body;
    }
    EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
        << c.body;
  }
}

// A request marked as carrying a bytes payload has no JSON object to read, so even the first key
// is refused, with an error that names both the key and the command.
TEST(CommandArguments, ABytesPayloadIsRefusedForTheFirstKey) {
  RequestArguments bytes;
  bytes.bytes_payload = true;
  auto path = read_text_argument(bytes, "compute_phash", "path");
  ASSERT_FALSE(path);
  EXPECT_EQ(
      path.error(),
      "invalid args `path` for command `compute_phash`: command compute_phash expected a value for key path "
      "but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace zarvo
