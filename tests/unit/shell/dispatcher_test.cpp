/*
 * Tests the command dispatcher and its argument readers. run_command is instantiated with a
 * command function and its JSON key names. It reads each key from a shallow JSON object in order
 * and converts it to the parameter type. It then either calls the function or answers with an
 * error naming the key and command. The CommandArguments tests drive it directly with recording
 * functions. dispatch_command returns false for any name that is not exactly a command, and
 * otherwise delivers one CommandAnswer. The fixture runs real commands in a fresh temporary
 * directory, and a last test holds the committed contract file to command_contract_json.
 */
#include "shell/dispatcher.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/command_table.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

// Stand-ins with the signatures of the image commands, recording what reached them.
std::vector<std::string> calls;

// Joins path, max_edge and quality with '|' so a case can check exactly what arrived, then echoes
// them into an otherwise default result.
Outcome<WebpProxyResult> fake_generate_webp(std::string_view path, std::uint32_t max_edge, std::uint8_t quality) {
  calls.push_back(std::string(path) + "|" + std::to_string(max_edge) + "|" + std::to_string(quality));
  WebpProxyResult result;
  result.path = std::string(path);
  result.max_edge = max_edge;
  result.quality = quality;
  return result;
}

// Always fails, so the cases show that a command's own failure text comes out as a failed answer.
Outcome<ExifResult> fake_extract_exif(std::string_view path) {
  calls.push_back(std::string(path));
  return fail("EXIF extraction failed for " + std::string(path));
}

// Runs one table entry on a JSON body; returns the answers delivered.
std::vector<CommandAnswer> run_entry(Runner run, std::string_view name, std::string_view body) {
  // The outer result must succeed for every case. The inner value may be empty, as for a body that
  // is not an object, and arguments.object then stays null.
  auto object = json::read_shallow_object(body);
  EXPECT_TRUE(object) << body;
  RequestArguments arguments;
  if (object && *object) arguments.object = &**object;
  std::vector<CommandAnswer> answers;
  run(name, {}, arguments, [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
  return answers;
}

// One row of the argument table. An empty answer skips the text check, for a success whose whole
// JSON is not spelled out.
struct ArgumentCase {
  std::string body;
  std::string answer;  // the JSON text delivered
  bool ok;
  std::string call;    // what reached the command, empty when it did not run
};

TEST(CommandArguments, ReadsByKeyAndKindWithTheExactErrors) {
  // The key names are template arguments, matched to the function's parameters by position: path,
  // maxEdge and quality feed path, max_edge and quality.
  constexpr Runner webp = run_command<fake_generate_webp, "path", "maxEdge", "quality">;
  constexpr Runner exif = run_command<fake_extract_exif, "path">;
  const std::string webp_prefix = R"("invalid args `maxEdge` for command `generate_webp`: )";
  // Keys match case-sensitively, extra keys are ignored, and a repeated key takes its last value.
  // Integer parameters reject numbers written with a fraction or an exponent, so 5.0, 1e3 and even
  // -0 are floating point. Out-of-range integers are "invalid value", not "invalid type". Keys are
  // read in order, so path 7 is reported ahead of maxEdge -1, and a missing quality is reported
  // after the others pass.
  const std::pair<Runner, ArgumentCase> cases[] = {
      {exif, {R"({"path":"/a.jpg","extra":1})", R"("EXIF extraction failed for /a.jpg")", false, "/a.jpg"}},
      {exif, {R"({})", R"("invalid args `path` for command `extract_exif`: command extract_exif missing required key path")", false, ""}},
      {exif, {R"([])", R"("invalid args `path` for command `extract_exif`: command extract_exif missing required key path")", false, ""}},
      {exif, {R"({"Path":"/a.jpg"})", R"("invalid args `path` for command `extract_exif`: command extract_exif missing required key path")", false, ""}},
      {exif, {R"({"path":null})", R"("invalid args `path` for command `extract_exif`: invalid type: null, expected a borrowed string")", false, ""}},
      {exif, {R"({"path":["a"]})", R"("invalid args `path` for command `extract_exif`: invalid type: sequence, expected a borrowed string")", false, ""}},
      {exif, {R"({"path":{"a":1}})", R"("invalid args `path` for command `extract_exif`: invalid type: map, expected a borrowed string")", false, ""}},
      {exif, {R"({"path":false})", R"("invalid args `path` for command `extract_exif`: invalid type: boolean `false`, expected a borrowed string")", false, ""}},
      {exif, {R"({"path":"first","path":" \u00e9 "})", R"("EXIF extraction failed for  é ")", false, " é "}},
      {webp, {R"({"path":"p","maxEdge":1.5,"quality":1})", webp_prefix + R"(invalid type: floating point `1.5`, expected u32")", false, ""}},
      {webp, {R"({"path":"p","maxEdge":5.0,"quality":1})", webp_prefix + R"(invalid type: floating point `5.0`, expected u32")", false, ""}},
      {webp, {R"({"path":"p","maxEdge":1e3,"quality":1})", webp_prefix + R"(invalid type: floating point `1000.0`, expected u32")", false, ""}},
      {webp, {R"({"path":"p","maxEdge":-1,"quality":1})", webp_prefix + R"(invalid value: integer `-1`, expected u32")", false, ""}},
      {webp, {R"({"path":"p","maxEdge":4294967296,"quality":1})", webp_prefix + R"(invalid value: integer `4294967296`, expected u32")", false, ""}},
      {webp, {R"({"path":"p","maxEdge":-0,"quality":1})", webp_prefix + R"(invalid type: floating point `-0.0`, expected u32")", false, ""}},
      {webp, {R"({"path":"p","maxEdge":1,"quality":256})", R"("invalid args `quality` for command `generate_webp`: invalid value: integer `256`, expected u8")", false, ""}},
      {webp, {R"({"path":"p","maxEdge":1,"quality":"62"})", R"("invalid args `quality` for command `generate_webp`: invalid type: string \"62\", expected u8")", false, ""}},
      {webp, {R"({"path":"","maxEdge":1})", R"("invalid args `quality` for command `generate_webp`: command generate_webp missing required key quality")", false, ""}},
      {webp, {R"({"path":7,"maxEdge":-1})", R"("invalid args `path` for command `generate_webp`: invalid type: integer `7`, expected a borrowed string")", false, ""}},
      {webp, {R"({"quality":255,"maxEdge":0,"path":""})", R"({"path":"","contentType":"image/webp","maxEdge":0,"quality":255,"width":0,"height":0,"byteSize":0,"analysis":{"averageLuminance":0.0,"contrast":0.0,"averageSaturation":0.0,"warmth":0.0,"tintBias":0.0,"shadowRatio":0.0,"highlightRatio":0.0}})", true, "|0|255"}},
      {webp, {R"({"path":"p","maxEdge":4294967295,"quality":0})", "", true, "p|4294967295|0"}},
  };
  // calls is cleared for each row, so the check sees only that row's call. A row whose arguments
  // fail must leave it empty.
  for (const auto& [run, c] : cases) {
    calls.clear();
    // Runners are compared by address to pick the name the error texts should carry.
    const std::string_view name = run == webp ? "generate_webp" : "extract_exif";
    const std::vector<CommandAnswer> answers = run_entry(run, name, c.body);
    ASSERT_EQ(answers.size(), 1u) << c.body;
    EXPECT_EQ(answers[0].ok, c.ok) << c.body;
    if (!c.answer.empty()) {
      EXPECT_EQ(answers[0].json, c.answer) << c.body;
    }
    EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call}) << c.body;
  }
}

// A bytes payload has no keys, so the first key read fails with this text rather than a
// missing-key error.
TEST(CommandArguments, ABytesPayloadIsRefusedForTheFirstKey) {
  RequestArguments bytes;
  bytes.bytes_payload = true;
  auto path = read_text_argument(bytes, "compute_phash", "path");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(),
            "invalid args `path` for command `compute_phash`: command compute_phash expected a value for key path "
            "but the IPC call used a bytes payload");
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place. canonical resolves any symlink in the path, so paths
    // built from dir_ compare equal with the paths in the answers.
    char pattern[] = "/tmp/zarvo-dispatch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::filesystem::canonical(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Dispatches one request; returns whether it was handled, and the answers.
  std::pair<bool, std::vector<CommandAnswer>> dispatch(std::string name, std::variant<JsonBody, BytesBody> body) {
    std::vector<CommandAnswer> answers;
    // Every delivery is collected, so a test can see a second answer for a single request.
    const bool handled = dispatch_command(CommandRequest{std::move(name), std::move(body)},
                                          [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    return {handled, answers};
  }

  std::filesystem::path dir_;
};

TEST_F(DispatcherTest, DeclinesEveryNameThatIsNotExactlyACommand) {
  // Names differing in case, by a surrounding space or by one letter, the empty name and a plugin
  // command name are all declined with no answer.
  for (const char* name : {"Write_xmp", "write_xmp ", " write_xmp", "write_xm", "write_xmpx", "", "plugin:dialog|open"}) {
    const auto [handled, answers] = dispatch(name, JsonBody{"{}"});
    EXPECT_FALSE(handled) << name;
    EXPECT_TRUE(answers.empty()) << name;
  }
}

TEST_F(DispatcherTest, AnswersEachHandledRequestExactlyOnce) {
  std::ofstream(dir_ / "IMG_7.CR3") << "raw";
  // A params array that write_xmp accepts. It travels as a JSON string inside the body, hence
  // json_string below.
  const std::string params =
      R"(["color",0,0,0,0,0,0,0,0,0,0,0,["auto",1,2],{"composite":[]},[[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";
  const std::string raw_path = (dir_ / "IMG_7.CR3").native();
  const std::string good = "{\"rawPath\":\"" + raw_path + "\",\"paramsJson\":" + json_string(params) + "}";
  const std::string sidecar = (dir_ / "IMG_7.xmp").native();
  struct Case {
    std::variant<JsonBody, BytesBody> body;
    bool ok;
    std::string answer_start;
  };
  // Every failure here is answered, not declined. A bytes body fails on the first key, and an
  // object for paramsJson is a type error. A params array that does not parse gets its own text.
  // Invalid UTF-8 and too-deep nesting fail the JSON read, an empty body ends early, and null
  // counts as no object, so rawPath is missing.
  const Case cases[] = {
      {JsonBody{good}, true, "{\"success\":true,\"xmpPath\":\"" + sidecar + "\",\"byteSize\":"},
      {BytesBody{{'{', '}'}}, false,
       R"("invalid args `rawPath` for command `write_xmp`: command write_xmp expected a value for key rawPath but the IPC call used a bytes payload")"},
      {JsonBody{R"({"rawPath":")" + raw_path + R"(","paramsJson":{}})"}, false,
       R"("invalid args `paramsJson` for command `write_xmp`: invalid type: map, expected a borrowed string")"},
      {JsonBody{R"({"rawPath":")" + raw_path + R"(","paramsJson":"[1]"})"}, false,
       R"("Failed to parse Lightroom params JSON: invalid type: integer `1`, expected a string at line 1 column 2")"},
      {JsonBody{"{\"rawPath\":\"\xff\"}"}, false,
       R"("The arguments of command `write_xmp` are not valid JSON: invalid unicode code point at line 1 column 14")"},
      {JsonBody{std::string(100000, '[')}, false,
       R"("The arguments of command `write_xmp` are not valid JSON: recursion limit exceeded at line 1 column 10001")"},
      {JsonBody{""}, false, R"("The arguments of command `write_xmp` are not valid JSON: EOF while parsing a value)"},
      {JsonBody{"null"}, false, R"("invalid args `rawPath` for command `write_xmp`: command write_xmp missing required key rawPath")"},
  };
  for (const auto& c : cases) {
    const auto [handled, answers] = dispatch("write_xmp", c.body);
    EXPECT_TRUE(handled);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].ok, c.ok);
    // rfind at position 0 is a prefix test: it returns 0 only when the answer starts with
    // answer_start. This matters because the success text ends in a varying byte size.
    EXPECT_EQ(answers[0].json.rfind(c.answer_start, 0), 0u) << answers[0].json;
    // The sidecar is no file for the page to show.
    EXPECT_FALSE(answers[0].produced_file) << answers[0].json;
  }
  // Only the first case succeeds, so the sidecar beside the raw file is its output.
  EXPECT_TRUE(std::filesystem::exists(sidecar));
}

// Whatever a command lets out, even std::bad_alloc, answers that call and leaves the process able
// to run the next one. The command runs in a child whose address space may grow by 16 MiB, and a
// tone curve of four million points needs more.
TEST_F(DispatcherTest, AnExceptionAnswersItsCallAndTheNextCommandRuns) {
#if defined(__SANITIZE_ADDRESS__)
  // Some compilers signal the sanitizer by this macro and others by __has_feature, so both are
  // checked.
  GTEST_SKIP() << "AddressSanitizer reserves the address space the cap would limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves the address space the cap would limit";
#endif
#endif
  std::ofstream(dir_ / "IMG_8.CR3") << "raw";
  std::string points;
  // Four million "[1,1]," pieces of six characters make a curve text of 24000000 bytes before the
  // last comma is dropped.
  for (int i = 0; i < 4'000'000; ++i) points += "[1,1],";
  points.pop_back();
  const std::string params = R"(["color",0,0,0,0,0,0,0,0,0,0,0,["auto",1,2],{"composite":[)" + points +
                             R"(]},[[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";
  const std::string body = "{\"rawPath\":\"" + (dir_ / "IMG_8.CR3").native() + "\",\"paramsJson\":" + json_string(params) + "}";
  const std::string missing = "{\"path\":\"" + (dir_ / "missing.jpg").native() + "\"}";
  // The cap is set in a forked child, so the test process keeps its own limit. The child reports
  // its result only through its exit code.
  const pid_t child = fork();
  if (child == 0) {
    // The first field of /proc/self/statm is the program's total size in pages. Times the page
    // size plus 16 MiB, it gives a cap that lets the child map only 16 MiB more. The 24 MB body
    // was built before this point, so it is already counted.
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{16} << 20);
    const rlimit limit{cap, cap};
    // Exit codes 10 to 13 each mark one step that went wrong, matching the message the parent
    // prints.
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    const auto [handled, answers] = dispatch("write_xmp", JsonBody{body});
    if (!handled || answers.size() != 1 || answers[0].ok) _exit(11);
    if (answers[0].json != R"("Command `write_xmp` ran out of memory")") _exit(12);
    // A second command in the same child must still run and fail in the ordinary way on a missing
    // file.
    const auto [next_handled, next] = dispatch("extract_exif", JsonBody{missing});
    _exit(next_handled && next.size() == 1 && !next[0].ok && next[0].json.find("No such file") != std::string::npos ? 0 : 13);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // WIFEXITED is false when the child ended by a signal rather than _exit, and the message names
  // that signal.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: no single error answer, 12: another text, 13: the next command failed";
}

TEST_F(DispatcherTest, ReachesTheImageCommandsWithTheirKeys) {
  // A solid mid-grey 40×30 image, written as both PNG and JPEG, gives each command a real file to
  // read.
  const std::vector<std::uint8_t> grey = fixtures::solid(40, 30, {128, 128, 128});
  fixtures::write_png(dir_ / "a.png", 40, 30, 3, 8, grey.data());
  fixtures::write_jpeg(dir_ / "b.jpg", 40, 30, 3, grey);
  const std::string png = (dir_ / "a.png").native(), jpg = (dir_ / "b.jpg").native();
  const std::string params =
      R"(["color",0,0,0,0,0,0,0,0,0,0,0,["auto",6500,0],{"composite":[]},[[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";
  struct Case {
    const char* name;
    std::string body;
    std::string answer_start;
    std::optional<std::string> produced_file;  // handed to the shell beside the answer
  };
  const std::string proxy = (dir_ / "a.proxy.webp").native(), export_path = (dir_ / "b.zarvo.jpg").native();
  // maxEdge 0 and quality 255 come back as 1 and 100, and the proxy is 1×1. A missing file fails
  // with some string, so only the opening quote is checked. Only generate_webp and
  // render_jpeg_export set produced_file, each to its output beside the source (a.proxy.webp,
  // b.zarvo.jpg).
  const Case cases[] = {
      {"generate_webp", R"({"path":")" + png + R"(","maxEdge":0,"quality":255})",
       "{\"path\":\"" + proxy + R"(","contentType":"image/webp","maxEdge":1,"quality":100,"width":1,"height":1,"byteSize":)", proxy},
      {"generate_webp", R"({"path":")" + png + R"(","maxEdge":1080})",
       R"("invalid args `quality` for command `generate_webp`: command generate_webp missing required key quality")", std::nullopt},
      {"generate_webp", R"({"path":")" + (dir_ / "missing.png").native() + R"(","maxEdge":10,"quality":80})", "\"", std::nullopt},
      {"compute_phash", R"({"path":")" + png + R"("})", R"({"perceptualHash":"AAAAAAAAAAA=","algorithm":"gradient-8x8"})", std::nullopt},
      {"render_jpeg_export", R"({"sourcePath":")" + jpg + R"(","paramsJson":)" + json_string(params) + "}",
       "{\"path\":\"" + export_path + R"(","width":40,"height":30,"byteSize":)", export_path},
      {"extract_exif", R"({"path":")" + jpg + R"("})", R"({"capturedAt":null,)", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto [handled, answers] = dispatch(c.name, JsonBody{c.body});
    EXPECT_TRUE(handled) << c.name;
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].json.rfind(c.answer_start, 0), 0u) << answers[0].json;
    // produced_file must be empty for every other command, not just left unchecked.
    EXPECT_EQ(answers[0].produced_file, c.produced_file) << answers[0].json;
  }
}

// The page's bridge is tested against web/lib/command-contract.json; this holds that file to the
// table, so a key renamed on either side fails a test. After changing the table on purpose, write
// the text printed below into the file and update web/lib/bridge.ts to match.
TEST(CommandContract, TheBridgeContractFileMatchesTheTable) {
  // The source tree is found through ZARVO_SOURCE_DIR in the test's environment.
  const std::filesystem::path file = std::filesystem::path(std::getenv("ZARVO_SOURCE_DIR")) / "web/lib/command-contract.json";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string generated = command_contract_json();
  // On a mismatch the whole generated text is printed, ready to copy into the file.
  EXPECT_TRUE(committed == generated) << file.native() << " differs; the table's contract is now:\n" << generated;
}

}  // namespace
}  // namespace zarvo
