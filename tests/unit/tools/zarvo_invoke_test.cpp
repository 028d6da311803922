// zarvo-invoke end to end: a request in JSON on the command line or standard input, the answer on
// standard output, the sidecar on disk.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "unit/tree_paths.hpp"

namespace {

namespace fs = std::filesystem;

// Wraps text in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Holds the tool's exit code, or -1 when it could not run or did not exit normally, plus
// everything it wrote to standard output.
struct Invocation {
  int status;
  std::string output;
};

// Chooses whether the JSON goes as the third argument or through a pipe, with - in its place.
enum class Channel { argument, standard_input };

// Runs the built tool through the shell with popen and reads standard output to the end before
// pclose, so the status belongs to the finished process.
Invocation invoke(const std::string& name, const std::string& arguments,
                  Channel channel = Channel::argument) {
  const fs::path tool = zarvo::fixtures::build_dir / "zarvo-invoke";
  if (!fs::is_regular_file(tool)) {
    ADD_FAILURE() << tool.native() << " is not built";
    return {-1, ""};
  }
  // printf %s adds no newline and does not treat backslashes in the JSON as escapes.
  const std::string command =
      channel == Channel::argument
          ? quoted(tool.native()) + " " + quoted(name) + " " + quoted(arguments)
          : "printf %s " + quoted(arguments) + " | " + quoted(tool.native()) + " " + quoted(name) + " -";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "zarvo-invoke could not be started";
    return {-1, ""};
  }
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ZarvoInvoke, WritesASidecarFromAJsonRequest) {
  char pattern[] = "/tmp/zarvo-invoke-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = fs::canonical(pattern);
  std::ofstream(dir / "DSC_0042.NEF") << "raw";
  // paramsJson is a JSON string nested inside the request, so its quotes are backslash-escaped
  // inside the raw literals.
  const std::string params =
      R"({\"treatment\":\"color\",\"exposure\":0.25,\"contrast\":0,\"highlights\":0,\"shadows\":0,)"
      R"(\"whites\":0,\"blacks\":0,\"texture\":0,\"clarity\":0,\"dehaze\":0,\"vibrance\":0,\"saturation\":0,)"
      R"(\"whiteBalance\":{\"mode\":\"as_shot\",\"temp\":0,\"tint\":0},\"toneCurve\":{\"composite\":[]},)"
      R"(\"hsl\":{\"hue\":[0,0,0,0,0,0,0,0],\"saturation\":[0,0,0,0,0,0,0,0],\"luminance\":[0,0,0,0,0,0,0,0]}})";
  const Invocation run = invoke("write_xmp", "{\"rawPath\":\"" + (dir / "DSC_0042.NEF").native() +
                                                 "\",\"paramsJson\":\"" + params + "\"}");
  // The sidecar sits beside the raw file, with the extension replaced by .xmp.
  const fs::path sidecar = dir / "DSC_0042.xmp";
  ASSERT_TRUE(fs::exists(sidecar)) << run.output;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "ok\n{\"success\":true,\"xmpPath\":\"" + sidecar.native() +
                            "\",\"byteSize\":" + std::to_string(fs::file_size(sidecar)) + "}\n");
  std::stringstream text;
  text << std::ifstream(sidecar).rdbuf();
  // An exposure of 0.25 must appear in the sidecar with four decimals.
  EXPECT_NE(text.str().find(R"(crs:Exposure2012="0.2500")"), std::string::npos);
  fs::remove_all(dir);
}

TEST(ZarvoInvoke, ReportsRefusalsAndUnknownNamesByExitStatus) {
  for (const Channel channel : {Channel::argument, Channel::standard_input}) {
    // A blank rawPath is refused over both channels with status 1, and the message comes back as a
    // JSON string.
    const Invocation refused = invoke("write_xmp", R"({"rawPath":"  ","paramsJson":"{"})", channel);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "error\n\"XMP writing requires a non-empty path.\"\n");
  }
  // Command lookup is case-sensitive: Write_Xmp does not match write_xmp, so the tool exits with
  // 2.
  const Invocation unknown = invoke("Write_Xmp", "{}");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.output, "error\nCommand Write_Xmp not found\n");
}

}  // namespace
