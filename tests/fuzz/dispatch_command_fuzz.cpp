// dispatch_command on arbitrary names and bodies. The input is the command name, a line feed and
// the body: JSON text, or raw bytes when the body starts with 0x00. A known name is answered
// exactly once with valid JSON (an object on success, a string on failure); any other name is
// declined without an answer.
//
// The commands really run, so the target confines them: it works in a fresh temporary folder that
// holds a few small pictures, refuses bodies that could name a path outside it (a "/", or a "\u"
// escape that could make one), removes whatever a command wrote after every input, and points the
// upload command's proxy at a closed local port, so nothing leaves the machine.

#include <unistd.h>
#include <webp/encode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "commands/json/reader.hpp"
#include "fuzz/fuzz_support.hpp"
#include "shell/scheduler/dispatcher.hpp"
#include "unit/commands/hostile_images.hpp"

namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> small_webp() {
  std::vector<std::uint8_t> rgba(8 * 8 * 4, 0x80);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGBA(rgba.data(), 8, 8, 8 * 4, 80, &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

struct Sandbox {
  fs::path folder;
  std::set<fs::path> fixtures;

  Sandbox() {
    char name[] = "/tmp/zarvo-fuzz-dispatch-XXXXXX";
    folder = mkdtemp(name);
    fs::current_path(folder);
    write_bytes("photo.jpg", zarvo::hostile::jpeg_claiming(8, 8));
    write_bytes("photo.webp", small_webp());
    write_bytes("bomb.png", zarvo::hostile::png_claiming(100000, 100000));
    write_bytes("bomb.tif", zarvo::hostile::tiff_claiming(100000, 100000));
    write_bytes("shot.cr3", {'n', 'o', 't', ' ', 'r', 'a', 'w'});
    fs::create_directory("folder.jpg");
    for (const auto& entry : fs::directory_iterator(folder)) fixtures.insert(entry.path());
    for (const char* variable :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
      setenv(variable, "http://127.0.0.1:9", 1);
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  void remove_outputs() const {
    for (const auto& entry : fs::directory_iterator(folder))
      if (!fixtures.contains(entry.path())) fs::remove_all(entry.path());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  static Sandbox sandbox;
  const std::string_view input = fuzz::as_text(data, size);
  const auto feed = input.find('\n');
  const std::string_view name = input.substr(0, feed);
  const std::string_view body = feed == std::string_view::npos ? std::string_view() : input.substr(feed + 1);
  if (body.find('/') != std::string_view::npos || body.find("\\u") != std::string_view::npos)
    return -1;  // could leave the sandbox

  CommandRequest request;
  request.name = std::string(name);
  if (!body.empty() && body[0] == '\0') {
    request.body = BytesBody{std::vector<std::uint8_t>(body.begin() + 1, body.end())};
  } else {
    request.body = JsonBody{std::string(body)};
  }

  int answers = 0;
  CommandAnswer answer;
  const bool handled = dispatch_command(std::move(request), [&](CommandAnswer a) {
    ++answers;
    answer = std::move(a);
  });
  sandbox.remove_outputs();

  fuzz::require(answers == (handled ? 1 : 0), "a known name is answered once, another never");
  if (!handled) return 0;
  json::Cursor cursor(answer.json);
  const auto first = cursor.skip_whitespace();
  fuzz::require(first == (answer.ok ? '{' : '"'), "a success is an object, a failure a string");
  Status valid = cursor.skip_value();
  if (valid) valid = cursor.finish();
  fuzz::require(valid.ok(), "every answer is valid JSON");
  return 0;
}
