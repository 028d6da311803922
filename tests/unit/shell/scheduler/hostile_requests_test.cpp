// Requests built to exhaust the dispatcher: nesting a million levels deep, and bodies of 100 MiB.
// Each must be answered once with an error sentence, in bounded time, without a crash.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "shell/scheduler/dispatcher.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMillion = 1'000'000;
constexpr std::size_t k100MiB = std::size_t{100} << 20;

std::vector<CommandAnswer> dispatch(std::string name, std::string body) {
  std::vector<CommandAnswer> answers;
  const bool handled = dispatch_command(CommandRequest{std::move(name), JsonBody{std::move(body)}},
                                        [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
  EXPECT_TRUE(handled);
  return answers;
}

// Attack: arrays or objects nested a million deep, which a recursive reader would follow until the
// stack overflows.
TEST(HostileRequests, NestingAMillionDeepIsRefusedAtTheDepthLimit) {
  const std::string arrays = std::string(kMillion, '[') + std::string(kMillion, ']');
  std::string objects;
  for (std::size_t i = 0; i < kMillion; ++i) objects += R"({"a":)";
  objects += "0" + std::string(kMillion, '}');
  for (const std::string* body : {&arrays, static_cast<const std::string*>(&objects)}) {
    const auto answers = dispatch("write_xmp", *body);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_TRUE(answers[0].json.starts_with(
        R"("The arguments of command `write_xmp` are not valid JSON: recursion limit exceeded at line 1 column )"))
        << answers[0].json.substr(0, 200);
  }
}

TEST(HostileRequests, ParamsNestedAMillionDeepAreRefusedAtTheDepthLimit) {
  const fs::path dir = fs::temp_directory_path() / ("zarvo-hostile-requests-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path photo = fs::canonical(dir) / "photo.jpg";
  std::ofstream(photo) << "not read";
  const std::string body = R"({"rawPath":")" + photo.string() + R"(","paramsJson":"{\"extra\":)" +
                           std::string(kMillion, '[') + "\"}";
  const auto answers = dispatch("write_xmp", body);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].json, "\"Failed to parse Lightroom params JSON for the XMP sidecar of " +
                                 photo.string() + R"(: recursion limit exceeded at line 1 column 10009")");
  EXPECT_FALSE(fs::exists(dir / "photo.xmp"));
  fs::remove_all(dir);
}

// Attack: bodies of 100 MiB, one a single huge string argument, one a huge unknown member before a
// mistyped argument, one cut short inside its string.
TEST(HostileRequests, BodiesOf100MiBAreAnsweredWithAnError) {
  const std::string filler(k100MiB, 'a');
  const struct {
    const char* attack;
    std::string body;
    std::string answer_start;
  } cases[] = {
      {"a 100 MiB path", R"({"rawPath":")" + filler + R"(","paramsJson":"{}"})",
       R"("Failed to resolve source path for XMP writing (aaaa)"},
      {"a 100 MiB unknown member", R"({"junk":")" + filler + R"(","rawPath":7})",
       R"("invalid args `rawPath` for command `write_xmp`: invalid type: integer `7`, expected a borrowed string")"},
      {"a 100 MiB string without its end", R"({"rawPath":")" + filler,
       R"("The arguments of command `write_xmp` are not valid JSON: EOF while parsing a string at line 1 column )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attack);
    const auto answers = dispatch("write_xmp", c.body);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_TRUE(answers[0].json.starts_with(c.answer_start)) << answers[0].json.substr(0, 200);
    EXPECT_LT(answers[0].json.size(), 512u) << "an error sentence quotes only the start of what it names";
  }
}

// The plan of a request whose path is too long to open holds no copy of it: planning comes before
// the command refuses the path, and the plan lives until the command has run.
TEST(HostileRequests, APathOf100MiBIsPlannedWithoutACopy) {
  const std::string filler(k100MiB, 'a');
  for (const auto& [name, body] : {
           std::pair{"write_xmp", R"({"rawPath":")" + filler + R"(","paramsJson":"{}"})"},
           std::pair{"generate_webp", R"({"path":")" + filler + R"(","maxEdge":64,"quality":80})"},
           std::pair{"upload_file_to_signed_url",
                     R"({"path":")" + filler + R"(","url":"http://127.0.0.1:9/x","headersJson":"{}"})"},
       }) {
    SCOPED_TRACE(name);
    std::optional<PreparedCommand> prepared = prepare_command({name, JsonBody{body}});
    ASSERT_TRUE(prepared);
    for (const auto* files : {&prepared->plan.reads, &prepared->plan.writes})
      for (const std::string& file : *files) EXPECT_LT(file.size(), std::size_t{4096});
  }
}

}  // namespace
}  // namespace zarvo
