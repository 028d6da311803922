/*
 * Tests serve_local_file, which answers a percent-encoded path URL with the bytes of a local file,
 * but only when LocalFileScope allows it. It also tests allow_command_outputs, which adds the
 * output paths of successful proxy and export answers to a scope. The fixture writes three files
 * of known sizes into a per-process temporary directory and allows them and the directory, but not
 * outside.txt. serve() encodes the path, calls serve_local_file and checks that every answer
 * carries the app origin. The tests cover plain reads, refusals by status, symlinks, single ranges
 * and multipart answers.
 */
#include "shell/local_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace zarvo {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kOrigin = "zarvo://localhost";

// Percent-encodes every byte except letters, digits, '-', '_' and '.', after one leading slash.
// For example "/a b" gives "/%2Fa%20b".
std::string encode(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.') {
      out.push_back(c);
    } else {
      // The high four bits pick the first hex digit and the low four the second, so byte 0xC3
      // gives %C3.
      out += {'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps concurrent test processes apart, and remove_all clears anything
    // left from an earlier run with the same pid.
    dir_ = fs::temp_directory_path() / ("zarvo-local-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    // A 16-byte header, given by length because it holds NUL bytes, plus 100 bytes makes the 116
    // the first test expects.
    write("proxy.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(100, 'w'));
    // 4 + 20000 gives the 20004 bytes the first test expects.
    write("photo one.zarvo.jpg", "\xFF\xD8\xFF\xE0" + std::string(20000, 'j'));
    std::string big(5000000, '\0');
    // Byte i is i*31 mod 251, a pattern the range test checks byte by byte; for example, i = 9
    // gives 279 mod 251 = 28.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    write("big.bin", big);
    write("outside.txt", "secret");
    // The directory is allowed too, so serving it passes the scope and fails later, at the read,
    // with 500 rather than 403.
    for (const char* name : {"proxy.webp", "photo one.zarvo.jpg", "big.bin"}) scope_.allow((dir_ / name).string());
    scope_.allow(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Every answer, refusals included, must carry the app origin, so each call checks that header as
  // well.
  HttpAnswer serve(const std::string& local_path, std::optional<std::string_view> range = std::nullopt) {
    const std::string url = encode(local_path);
    const HttpAnswer answer = serve_local_file({url, range}, scope_, kOrigin);
    const std::string* allow_origin = answer.header("Access-Control-Allow-Origin");
    EXPECT_TRUE(allow_origin && *allow_origin == kOrigin) << local_path;
    return answer;
  }

  fs::path dir_;
  LocalFileScope scope_;
};

TEST_F(LocalFiles, ServesScopedFilesAndRefusesTheRest) {
  HttpAnswer webp = serve(path("proxy.webp"));
  EXPECT_EQ(webp.status, 200);
  EXPECT_EQ(webp.content_type, "image/webp");
  EXPECT_EQ(webp.body.size(), 116u);

  // The whole path percent-encoded, separators and the space included; longer than the probe.
  HttpAnswer jpeg = serve(path("photo one.zarvo.jpg"));
  EXPECT_EQ(jpeg.status, 200);
  EXPECT_EQ(jpeg.content_type, "image/jpeg");
  EXPECT_EQ(jpeg.body.size(), 20004u);

  struct Refusal {
    std::string local_path;
    int status;
  };
  // big.bin stays allowed after deletion, so the scope passes and the missing file gives 404.
  fs::remove(dir_ / "big.bin");
  const Refusal refusals[] = {
      {path("sub/../proxy.webp"), 403},  // ".." is refused even for an allowed file
      {path("outside.txt"), 403},        // not picked and not written by a command
      {"relative/proxy.webp", 403},
      {path("big.bin"), 404},            // allowed, then deleted
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.local_path);
    const HttpAnswer answer = serve(r.local_path);
    EXPECT_EQ(answer.status, r.status);
    EXPECT_TRUE(answer.body.empty());
  }

  const HttpAnswer folder = serve(dir_.string());
  EXPECT_EQ(folder.status, 500);
  EXPECT_EQ(folder.content_type, "text/plain");
  EXPECT_EQ(folder.body, "Is a directory (os error 21)");
}

TEST_F(LocalFiles, ScopeFollowsLinksToAllowedFiles) {
  // Neither link path was allowed, so the scope is judged by the link target: the link to
  // proxy.webp is served and the one to outside.txt is refused.
  fs::create_symlink(dir_ / "proxy.webp", dir_ / "link.webp");
  fs::create_symlink(dir_ / "outside.txt", dir_ / "link.txt");
  EXPECT_EQ(serve(path("link.webp")).status, 200);
  EXPECT_EQ(serve(path("link.txt")).status, 403);
}

TEST_F(LocalFiles, AnswersByteRanges) {
  struct RangeCase {
    const char* header;
    int status;
    const char* content_range;
    std::size_t body_size;
  };
  const RangeCase cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/5000000", 100},
      {"bytes=0-", 206, "bytes 0-1023999/5000000", 1024000},
      {"bytes=0-4999999", 206, "bytes 0-1023999/5000000", 1024000},
      {"bytes=4999990-9999999", 206, "bytes 4999990-4999999/5000000", 10},  // end cut to the file
      {"bytes=-10", 206, "bytes 4999990-4999999/5000000", 10},
      {"bytes=5000000-", 416, "bytes */5000000", 0},
      {"bytes=6000000-6000100", 416, "bytes */5000000", 0},
      {"bytes=100-50", 416, "bytes */5000000", 0},
      {"bytes=-0", 416, "bytes */5000000", 0},
      {"pages=1-2", 416, "bytes */5000000", 0},
      {"bytes=a-b", 416, "bytes */5000000", 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.header);
    const HttpAnswer answer = serve(path("big.bin"), std::string_view(c.header));
    EXPECT_EQ(answer.status, c.status);
    ASSERT_NE(answer.header("Content-Range"), nullptr);
    EXPECT_EQ(*answer.header("Content-Range"), c.content_range);
    EXPECT_EQ(answer.body.size(), c.body_size);
    EXPECT_EQ(*answer.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(*answer.header("Access-Control-Expose-Headers"), "content-range");
  }
  const HttpAnswer first = serve(path("big.bin"), std::string_view("bytes=0-99"));
  // Checks that the bytes follow the fixture's pattern, not only that the count is right.
  for (std::size_t i = 0; i < first.body.size(); ++i) ASSERT_EQ(first.body[i], static_cast<char>(i * 31 % 251));
}

TEST_F(LocalFiles, SeveralRangesMakeOneMultipartBody) {
  // Bytes 0–3 and 8–11 of the proxy header are the two four-letter tags, so each part's body can
  // be read in the expected text.
  const HttpAnswer answer = serve(path("proxy.webp"), std::string_view("bytes=0-3, 8-11"));
  EXPECT_EQ(answer.status, 206);
  ASSERT_TRUE(answer.content_type.starts_with("multipart/byteranges; boundary="));
  const std::string boundary = answer.content_type.substr(answer.content_type.find('=') + 1);
  EXPECT_GE(boundary.size(), 16u);
  // Each part is CRLF, --boundary, its own Content-Type and Content-Range, a blank line and the
  // bytes. The body ends with the boundary followed by -- and CRLF.
  EXPECT_EQ(answer.body, "\r\n--" + boundary + "\r\nContent-Type: image/webp\r\nContent-Range: bytes 0-3/116\r\n\r\nRIFF" +
                             "\r\n--" + boundary + "\r\nContent-Type: image/webp\r\nContent-Range: bytes 8-11/116\r\n\r\nWEBP" +
                             "\r\n--" + boundary + "--\r\n");
}

TEST_F(LocalFiles, SeveralRangesTogetherCarryAtMostTheRangeLimit) {
  // Found by fuzzing: every part was cut to the limit, so repeating a range multiplied the answer,
  // and thousands of one-byte ranges multiplied it by their part headers.
  std::string repeated = "bytes=0-";
  // 201 open ranges from 0 would each reach the limit alone, while 20000 one-byte ranges carry
  // little data but a part header each. Both must stay within kMaxRangeBytes in total.
  for (int i = 0; i < 200; ++i) repeated += ",0-";
  std::string tiny = "bytes=0-0";
  for (int i = 1; i < 20000; ++i) tiny += "," + std::to_string(i) + "-" + std::to_string(i);
  for (const std::string* header : {&std::as_const(repeated), &std::as_const(tiny)}) {
    const HttpAnswer answer = serve(path("big.bin"), std::string_view(*header));
    EXPECT_EQ(answer.status, 206);
    EXPECT_LE(answer.body.size(), kMaxRangeBytes);
    EXPECT_TRUE(answer.body.ends_with("--\r\n")) << "the closing boundary is always written";
  }
  // Together, 1000000 and 100000 bytes ask for more than the limit allows. The first part is kept
  // whole, and the second gets only the room the limit leaves, so its end starts 2023.
  const HttpAnswer split = serve(path("big.bin"), std::string_view("bytes=0-999999,2000000-2099999"));
  EXPECT_NE(split.body.find("Content-Range: bytes 0-999999/5000000\r\n"), std::string::npos);
  EXPECT_NE(split.body.find("Content-Range: bytes 2000000-2023"), std::string::npos)
      << "the last part is cut to what the limit leaves";
  EXPECT_LE(split.body.size(), kMaxRangeBytes);
}

TEST(AllowCommandOutputs, RecordsOnlyProxiesAndExportsOfSuccessfulAnswers) {
  const std::string dir = fs::temp_directory_path().string();
  LocalFileScope scope;
  // Only ok answers of generate_webp and render_jpeg_export add their path. write_xmp's xmpPath,
  // extract_exif's path and a failed answer that names a file add nothing.
  allow_command_outputs(scope, "generate_webp", {true, R"({"path":")" + dir + R"(/a.webp","contentType":"image/webp"})"});
  allow_command_outputs(scope, "render_jpeg_export", {true, R"({"path":")" + dir + R"(/b.zarvo.jpg","width":1})"});
  allow_command_outputs(scope, "write_xmp", {true, R"({"success":true,"xmpPath":")" + dir + R"(/c.xmp"})"});
  allow_command_outputs(scope, "extract_exif", {true, R"({"path":")" + dir + R"(/d.jpg"})"});
  allow_command_outputs(scope, "generate_webp", {false, R"("failed on )" + dir + R"(/e.webp")"});
  EXPECT_TRUE(scope.allows(dir + "/a.webp"));
  EXPECT_TRUE(scope.allows(dir + "/b.zarvo.jpg"));
  EXPECT_FALSE(scope.allows(dir + "/c.xmp"));
  EXPECT_FALSE(scope.allows(dir + "/d.jpg"));
  EXPECT_FALSE(scope.allows(dir + "/e.webp"));
}

}  // namespace
}  // namespace zarvo
