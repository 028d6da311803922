/*
 * Tests the command dispatcher by wrapping a name and a JSON or bytes body in a CommandRequest,
 * passing it to dispatch_command with a callback that collects every answer, and then checking the
 * handled flag, the number of answers and how each answer's JSON text begins. Each test gets a
 * fresh temporary directory in SetUp, which TearDown removes, so files a command writes beside its
 * source stay within one test. One test runs the dispatcher in a forked child under an
 * address-space cap, to see an out-of-memory answer followed by a working command. Another holds
 * the committed bridge contract file to command_contract_json().
 */
#include "shell/scheduler/dispatcher.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "shell/scheduler/command_table.hpp"
#include "unit/commands/image_fixtures.hpp"
#include "unit/tree_paths.hpp"

namespace zarvo {
namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/zarvo-dispatch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // canonical resolves any links in the temporary path, so expected paths built from dir_, such
    // as the xmpPath below, are in resolved form.
    dir_ = std::filesystem::canonical(pattern);
  }
  // remove_all also deletes the sidecars and exports the commands wrote into the directory.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Dispatches one request; returns whether it was handled, and the answers.
  std::pair<bool, std::vector<CommandAnswer>> dispatch(std::string name,
                                                       std::variant<JsonBody, BytesBody> body) {
    // The callback may run any number of times, so collecting every answer lets a test check that
    // exactly one came.
    std::vector<CommandAnswer> answers;
    // false means the dispatcher declined the name; the tests then expect no answer at all.
    const bool handled =
        dispatch_command(CommandRequest{std::move(name), std::move(body)},
                         [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    return {handled, answers};
  }

  std::filesystem::path dir_;
};

// Each name differs from write_xmp only by case, a surrounding space, a missing or extra letter,
// or is empty or plugin-style, so any declined name shows the match is exact and case-sensitive.
TEST_F(DispatcherTest, DeclinesEveryNameThatIsNotExactlyACommand) {
  for (const char* name :
       {"Write_xmp", "write_xmp ", " write_xmp", "write_xm", "write_xmpx", "", "plugin:dialog|open"}) {
    const auto [handled, answers] = dispatch(name, JsonBody{"{}"});
    EXPECT_FALSE(handled) << name;
    EXPECT_TRUE(answers.empty()) << name;
  }
}

TEST_F(DispatcherTest, AnswersEachHandledRequestExactlyOnce) {
  // The good case below needs its source to exist, since the sidecar it writes goes beside it.
  std::ofstream(dir_ / "IMG_7.CR3") << "raw";
  // params is passed as a JSON string, so json_string quotes it; the third case, which sends an
  // object instead, is refused as not a string.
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
  // A bytes body, a mistyped key, unparsable params, an invalid byte, deep nesting, an empty body
  // and null each give one error answer. The 100000 brackets are refused at column 10001, the
  // bracket after the first ten thousand. A body of null is reported as missing rawPath.
  const Case cases[] = {
      {JsonBody{good}, true, "{\"success\":true,\"xmpPath\":\"" + sidecar + "\",\"byteSize\":"},
      {BytesBody{{'{', '}'}}, false,
       R"("invalid args `rawPath` for command `write_xmp`: command write_xmp expected a value for key rawPath but the IPC call used a bytes payload")"},
      {JsonBody{R"({"rawPath":")" + raw_path + R"(","paramsJson":{}})"}, false,
       R"("invalid args `paramsJson` for command `write_xmp`: invalid type: map, expected a borrowed string")"},
      {JsonBody{R"({"rawPath":")" + raw_path + R"(","paramsJson":"[1]"})"}, false,
       "\"Failed to parse Lightroom params JSON for the XMP sidecar of " + raw_path +
           R"(: invalid type: integer `1`, expected a string at line 1 column 2")"},
      {JsonBody{"{\"rawPath\":\"\xff\"}"}, false,
       R"("The arguments of command `write_xmp` are not valid JSON: invalid unicode code point at line 1 column 14")"},
      {JsonBody{std::string(100000, '[')}, false,
       R"("The arguments of command `write_xmp` are not valid JSON: recursion limit exceeded at line 1 column 10001")"},
      {JsonBody{""}, false,
       R"("The arguments of command `write_xmp` are not valid JSON: EOF while parsing a value)"},
      {JsonBody{"null"}, false,
       R"("invalid args `rawPath` for command `write_xmp`: command write_xmp missing required key rawPath")"},
  };
  for (const auto& c : cases) {
    const auto [handled, answers] = dispatch("write_xmp", c.body);
    EXPECT_TRUE(handled);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].ok, c.ok);
    // rfind with position 0 only looks at the start, so this is a starts-with check; the good
    // answer ends in a byteSize that can vary.
    EXPECT_EQ(answers[0].json.rfind(c.answer_start, 0), 0u) << answers[0].json;
    // The sidecar is no file for the page to show.
    EXPECT_FALSE(answers[0].produced_file) << answers[0].json;
  }
  // The sidecar checked is the one the first case named in its answer.
  EXPECT_TRUE(std::filesystem::exists(sidecar));
}

// Whatever a command lets out, even std::bad_alloc, answers that call and leaves the process able
// to run the next one. The command runs in a child whose address space may grow by 16 MiB, and a
// tone curve of four million points needs more.
TEST_F(DispatcherTest, AnExceptionAnswersItsCallAndTheNextCommandRuns) {
#if defined(__SANITIZE_ADDRESS__)
  // GCC signals AddressSanitizer with __SANITIZE_ADDRESS__ and Clang through __has_feature, so
  // both are tested.
  GTEST_SKIP() << "AddressSanitizer reserves the address space the cap would limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves the address space the cap would limit";
#endif
#endif
  std::ofstream(dir_ / "IMG_8.CR3") << "raw";
  std::string points;
  // Each point is six bytes of text, so the list is 24,000,000 bytes before json_string quotes it.
  for (int i = 0; i < 4'000'000; ++i) points += "[1,1],";
  // Drops the trailing comma so the point list is valid JSON.
  points.pop_back();
  const std::string params = R"(["color",0,0,0,0,0,0,0,0,0,0,0,["auto",1,2],{"composite":[)" + points +
                             R"(]},[[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";
  const std::string body =
      "{\"rawPath\":\"" + (dir_ / "IMG_8.CR3").native() + "\",\"paramsJson\":" + json_string(params) + "}";
  // This path names no file, so extract_exif must answer with a "No such file" error; any such
  // answer proves the dispatcher still runs commands.
  const std::string missing = "{\"path\":\"" + (dir_ / "missing.jpg").native() + "\"}";
  // The cap is set only in the child, so the test process keeps its full address space.
  const pid_t child = fork();
  if (child == 0) {
    // The first field of /proc/self/statm is the process's total size in pages.
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    // For example, 50,000 pages of 4096 bytes give 204,800,000 bytes, plus 16,777,216 for the 16
    // MiB of headroom.
    const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{16} << 20);
    const rlimit limit{cap, cap};
    // Exit code 10 tells the parent the cap could not be set; both the soft and hard limits equal
    // cap.
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    const auto [handled, answers] = dispatch("write_xmp", JsonBody{body});
    if (!handled || answers.size() != 1 || answers[0].ok) _exit(11);
    if (answers[0].json != R"("Command `write_xmp` ran out of memory")") _exit(12);
    const auto [next_handled, next] = dispatch("extract_exif", JsonBody{missing});
    // _exit ends the child without running static destructors or flushing stream buffers copied
    // from the parent.
    _exit(next_handled && next.size() == 1 && !next[0].ok &&
                  next[0].json.find("No such file") != std::string::npos
              ? 0
              : 13);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal, such as a crash, is not WIFEXITED.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "11: no single error answer, 12: another text, 13: the next command failed";
}

// Each case sends one image command its keys and checks how the answer begins and which file, if
// any, is handed to the shell.
TEST_F(DispatcherTest, ReachesTheImageCommandsWithTheirKeys) {
  // A flat 40×30 grey picture with three 8-bit channels, written once as PNG and once as JPEG.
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
  // maxEdge 0 and quality 255 come back as 1 and 100, so out-of-range values are clamped. A
  // missing file only has to yield an answer that is a quoted string. The export is written beside
  // its source as b.zarvo.jpg at 40×30.
  const Case cases[] = {
      {"generate_webp", R"({"path":")" + png + R"(","maxEdge":0,"quality":255})",
       "{\"path\":\"" + proxy +
           R"(","contentType":"image/webp","maxEdge":1,"quality":100,"width":1,"height":1,"byteSize":)",
       proxy},
      {"generate_webp", R"({"path":")" + png + R"(","maxEdge":1080})",
       R"("invalid args `quality` for command `generate_webp`: command generate_webp missing required key quality")",
       std::nullopt},
      {"generate_webp", R"({"path":")" + (dir_ / "missing.png").native() + R"(","maxEdge":10,"quality":80})",
       "\"", std::nullopt},
      {"compute_phash", R"({"path":")" + png + R"("})",
       R"({"perceptualHash":"AAAAAAAAAAA=","algorithm":"gradient-8x8"})", std::nullopt},
      {"render_jpeg_export", R"({"sourcePath":")" + jpg + R"(","paramsJson":)" + json_string(params) + "}",
       "{\"path\":\"" + export_path + R"(","width":40,"height":30,"byteSize":)", export_path},
      {"extract_exif", R"({"path":")" + jpg + R"("})", R"({"capturedAt":null,)", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto [handled, answers] = dispatch(c.name, JsonBody{c.body});
    EXPECT_TRUE(handled) << c.name;
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].json.rfind(c.answer_start, 0), 0u) << answers[0].json;
    // Only the proxy and the export name a produced file; the other answers carry none.
    EXPECT_EQ(answers[0].produced_file, c.produced_file) << answers[0].json;
  }
}

// The page's bridge is tested against web/lib/command-contract.json; this holds that file to the
// table, so a key renamed on either side fails a test. After changing the table on purpose, write
// the text printed below into the file and update web/lib/bridge.ts to match.
TEST(CommandContract, TheBridgeContractFileMatchesTheTable) {
  // source_dir comes from the test's tree-path fixtures and points at the source tree, not the
  // build tree.
  const std::filesystem::path file = fixtures::source_dir / "web/lib/command-contract.json";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  // istreambuf_iterator copies every byte unchanged, so whitespace and the final newline count in
  // the comparison.
  const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string generated = command_contract_json();
  // Comparing with == inside EXPECT_TRUE keeps gtest from printing both long texts; the message
  // prints only the generated one.
  EXPECT_TRUE(committed == generated) << file.native() << " differs; the table's contract is now:\n"
                                      << generated;
}

}  // namespace
}  // namespace zarvo
