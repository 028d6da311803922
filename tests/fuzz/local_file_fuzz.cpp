// The local-file scheme on arbitrary URL paths and range headers: the input is the URL path, and
// optionally a line feed and the "range" header (whose parser has its own target, byte_ranges).
// Only the two files in the scope are ever served, never as a document that runs script; each answer has one
// of the scheme's statuses and stays within the size limit of one answer. A "~" as a URL path's second
// character stands for the percent-encoded folder of the two files (its name is random), so inputs can reach
// them.

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_support.hpp"
#include "shell/serving/local_files.hpp"
#include "shell/serving/url_text.hpp"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path folder;
  zarvo::LocalFileScope scope;
  std::string encoded_folder;
  std::uint64_t largest = 0;

  Fixture() {
    char name[] = "/tmp/zarvo-fuzz-local-file-XXXXXX";
    folder = mkdtemp(name);
    std::ofstream(folder / "small.webp", std::ios::binary) << "RIFF\x10\0\0\0WEBPVP8 tiny";
    // Bigger than one range answer, so cut ranges and several-range bodies are reached.
    std::ofstream(folder / "big export.jpg", std::ios::binary)
        << "\xFF\xD8\xFF" << std::string(zarvo::kMaxRangeBytes + 4096, 'x');
    for (unsigned char c : folder.string()) encoded_folder += fmt::format("%{:02X}", c);
    for (const char* file : {"small.webp", "big export.jpg"}) {
      scope.allow((folder / file).string());
      largest = std::max<std::uint64_t>(largest, fs::file_size(folder / file));
    }
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

bool has_header(const zarvo::HttpAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers)
    if (key == name) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  static Fixture fixture;
  const std::string_view input = fuzz::as_text(data, size);
  const auto feed = input.find('\n');
  std::string url_path(input.substr(0, feed));
  if (url_path.size() >= 2 && url_path[1] == '~') url_path.replace(1, 1, fixture.encoded_folder);
  LocalFileRequest request;
  request.url_path = url_path;
  if (feed != std::string_view::npos) request.range = input.substr(feed + 1);

  const std::string decoded = percent_decode(url_path);
  fuzz::require(decoded.size() <= request.url_path.size(), "decoding never lengthens the path");

  // Both steps, as the window takes them: the address against the scope, then the file.
  constexpr std::string_view kOrigin = "zarvo://localhost";
  auto found = find_local_file(request, fixture.scope, kOrigin);
  LocalFileAnswer served = std::holds_alternative<HttpAnswer>(found)
                               ? LocalFileAnswer{std::get<HttpAnswer>(std::move(found)), std::nullopt}
                               : open_local_file(request, std::get<LocalFileTarget>(found), kOrigin);
  HttpAnswer answer = std::move(served.head);
  if (served.body) {
    fuzz::require(answer.body.empty(), "a streamed answer has no body of its own");
    std::string chunk(8192, '\0');
    for (;;) {
      auto got = served.body->read(chunk.data(), chunk.size());
      fuzz::require(got.ok(), "the fixture's files read to their end");
      if (*got == 0) break;
      answer.body.append(chunk, 0, *got);
    }
    fuzz::require(answer.body.size() == served.body->size(), "a body is as long as its head says");
  }
  fuzz::require(has_header(answer, "Access-Control-Allow-Origin"), "every answer names the origin");
  fuzz::require(has_header(answer, "Content-Security-Policy") && has_header(answer, "X-Content-Type-Options"),
                "no answer may run as a document");
  fuzz::require(decoded.find('\0') == std::string::npos || answer.status == 403,
                "a NUL in the path is refused");
  switch (answer.status) {
    case 403:
    case 404:
    case 416:
      fuzz::require(answer.body.empty(), "refusals have no body");
      break;
    case 200:
      fuzz::require(answer.body.size() <= fixture.largest, "a whole file is one of the two");
      break;
    case 206:
      fuzz::require(answer.body.size() <= kMaxRangeBytes, "one answer carries at most the range limit");
      break;
    default:
      fuzz::require(answer.status == 500, "only the scheme's statuses");
  }
  return 0;
}
