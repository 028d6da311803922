/*
 * Tests how local files are served to the web view. A request's percent-encoded path is first
 * checked against a LocalFileScope by find_local_file, which either refuses with an HttpAnswer or
 * yields a LocalFileTarget. open_local_file then builds the head and an optional streamed
 * LocalFileBody. The helpers answer_request, encode, drain and whole repeat that two-step path and
 * read bodies out in fixed chunks, so each test sees what the web view would receive. The
 * LocalFiles fixture builds a temporary folder for each process, allows chosen files in its scope
 * and removes the folder afterwards.
 */
#include "shell/serving/local_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "commands/image/decode.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
// Passed as the origin to both steps; serve checks that every answer, refusals included, echoes it
// in Access-Control-Allow-Origin.
constexpr std::string_view kOrigin = "zarvo://localhost";

// Both steps, as the window takes them: the address against the scope, then the file.
LocalFileAnswer answer_request(const LocalFileRequest& request, const LocalFileScope& scope) {
  auto found = find_local_file(request, scope, kOrigin);
  // A refusal ends the request here with no body, so std::get below is only reached when the
  // variant holds a LocalFileTarget and cannot throw.
  if (auto* refused = std::get_if<HttpAnswer>(&found)) return {std::move(*refused), std::nullopt};
  return open_local_file(request, std::get<LocalFileTarget>(found), kOrigin);
}

// Percent-encodes every byte except letters and digits (as std::isalnum sees them), '-', '_' and
// '.', so separators and spaces are encoded too. For example "/a b" becomes "/%2Fa%20b", where the
// first slash is the one out starts with.
std::string encode(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (const char c : path) {
    // The cast comes first because std::isalnum on a negative char is undefined, and the shifts
    // below need a value in 0..255 so high bytes still give two hex digits.
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.') {
      out.push_back(c);
    } else {
      // High nibble, then low nibble; a NUL byte becomes %00, which ANulInThePathIsRefused relies
      // on.
      out += {'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

// Reads a body to its end the way the web view does, `chunk` bytes at a time.
std::string drain(LocalFileBody& body, std::size_t chunk) {
  // The loop ends when read reports zero bytes. A failed read is recorded as a test failure and
  // returns what was read so far.
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    auto got = body.read(buffer.data(), buffer.size());
    if (!got) {
      ADD_FAILURE() << got.error();
      return out;
    }
    if (*got == 0) return out;
    EXPECT_LE(*got, chunk);
    // Only the bytes just read are appended, because the buffer keeps stale bytes from earlier
    // reads past *got.
    out.append(buffer, 0, *got);
  }
}

// The answer with its body read out, as the web view receives it.
HttpAnswer whole(LocalFileAnswer answer, std::size_t chunk = 8192) {
  // The head is moved out first; a streamed body must then leave the head's own body empty and
  // match the size it promised.
  HttpAnswer out = std::move(answer.head);
  if (answer.body) {
    EXPECT_TRUE(out.body.empty()) << "a streamed answer has no body of its own";
    // size() is taken before draining, since it is the length the head announced.
    const std::uint64_t promised = answer.body->size();
    out.body = drain(*answer.body, chunk);
    EXPECT_EQ(out.body.size(), promised) << "the length in the answer's head";
  }
  return out;
}

class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id so separate test processes do not share it, and any
    // leftover from an earlier run is cleared before it is created.
    dir_ = fs::temp_directory_path() / ("zarvo-local-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    // 16 header bytes plus 100 filler bytes make the 116 bytes the first test expects; the length
    // constructor is needed because the literal holds NULs.
    write("proxy.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(100, 'w'));
    // 4 leading bytes plus 20000 filler bytes make the 20004 bytes checked later.
    write("photo one.zarvo.jpg", "\xFF\xD8\xFF\xE0" + std::string(20000, 'j'));
    std::string big(5000000, '\0');
    // Byte i is i*31 mod 251, so a misplaced or repeated range shows up in the content; for
    // example, byte 3 is 93.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    write("big.bin", big);
    // outside.txt is written but never allowed, so it stands for a file out of scope.
    write("outside.txt", "secret");
    for (const char* name : {"proxy.webp", "photo one.zarvo.jpg", "big.bin"})
      scope_.allow((dir_ / name).string());
    // The folder itself is allowed too, so its refusal in OnlyRegularFilesAreServedAndNothingWaits
    // cannot come from it being absent from the scope.
    scope_.allow(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes exact, and the temporary stream is flushed and closed at the end
    // of the statement.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // range is the Range header value. Every answer is read out whole and must carry kOrigin as its
  // allowed origin.
  HttpAnswer serve(const std::string& local_path, std::optional<std::string> range = std::nullopt) {
    const std::string url = encode(local_path);
    const HttpAnswer answer = whole(answer_request({url, range}, scope_));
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
  // 116 = 16 + 100, the bytes written in SetUp.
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
  // big.bin was allowed in SetUp and is deleted only now, so the scope still knows the path, and
  // the answer is 404 rather than 403.
  fs::remove(dir_ / "big.bin");
  const Refusal refusals[] = {
      {path("sub/../proxy.webp"), 403},  // ".." is refused even for an allowed file
      {path("outside.txt"), 403},        // not picked and not written by a command
      {"relative/proxy.webp", 403},
      {path("big.bin"), 404},  // allowed, then deleted
  };
  // Every refusal also carries an empty body.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.local_path);
    const HttpAnswer answer = serve(r.local_path);
    EXPECT_EQ(answer.status, r.status);
    EXPECT_TRUE(answer.body.empty());
  }
}

TEST_F(LocalFiles, ScopeFollowsLinksToAllowedFiles) {
  // Neither link name was allowed: the link to an allowed file is served, while the link to
  // outside.txt is refused.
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
  // An open or too-long range is cut to 1024000 bytes (0-1023999), which is kMaxRangeBytes. A
  // suffix -10 takes bytes 4999990-4999999. A start at or past 5000000, a start after the end, a
  // zero suffix, another unit and non-numbers all give 416, whose Content-Range names only the
  // total.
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
    const HttpAnswer answer = serve(path("big.bin"), std::string(c.header));
    EXPECT_EQ(answer.status, c.status);
    ASSERT_NE(answer.header("Content-Range"), nullptr);
    EXPECT_EQ(*answer.header("Content-Range"), c.content_range);
    EXPECT_EQ(answer.body.size(), c.body_size);
    // The range headers are on every answer, including the 416 refusals.
    EXPECT_EQ(*answer.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(*answer.header("Access-Control-Expose-Headers"), "content-range");
  }
  // The content is checked as well as the length: the first 100 bytes must follow the SetUp
  // pattern.
  const HttpAnswer first = serve(path("big.bin"), std::string("bytes=0-99"));
  for (std::size_t i = 0; i < first.body.size(); ++i)
    ASSERT_EQ(first.body[i], static_cast<char>(i * 31 % 251));
}

TEST_F(LocalFiles, SeveralRangesMakeOneMultipartBody) {
  // Two ranges of the 116-byte WebP give a single 206 multipart body. Each part is CRLF, the
  // boundary line, its own Content-Type and Content-Range, and a blank line before its bytes. The
  // body closes with the boundary followed by "--".
  const HttpAnswer answer = serve(path("proxy.webp"), std::string("bytes=0-3, 8-11"));
  EXPECT_EQ(answer.status, 206);
  ASSERT_TRUE(answer.content_type.starts_with("multipart/byteranges; boundary="));
  // The boundary is everything after the first '=', and it must hold at least 16 characters.
  const std::string boundary = answer.content_type.substr(answer.content_type.find('=') + 1);
  EXPECT_GE(boundary.size(), 16u);
  EXPECT_EQ(answer.body, "\r\n--" + boundary +
                             "\r\nContent-Type: image/webp\r\nContent-Range: bytes 0-3/116\r\n\r\nRIFF" +
                             "\r\n--" + boundary +
                             "\r\nContent-Type: image/webp\r\nContent-Range: bytes 8-11/116\r\n\r\nWEBP" +
                             "\r\n--" + boundary + "--\r\n");
}

TEST_F(LocalFiles, SeveralRangesTogetherCarryAtMostTheRangeLimit) {
  // Found by fuzzing: every part was cut to the limit, so repeating a range multiplied the answer,
  // and thousands of one-byte ranges multiplied it by their part headers.
  std::string repeated = "bytes=0-";
  // 201 open ranges starting at 0, each of which alone reaches the limit.
  for (int i = 0; i < 200; ++i) repeated += ",0-";
  std::string tiny = "bytes=0-0";
  // 20000 one-byte ranges, from 0-0 to 19999-19999, whose part headers alone would pass the limit.
  for (int i = 1; i < 20000; ++i) tiny += "," + std::to_string(i) + "-" + std::to_string(i);
  // std::as_const makes both pointers const so the initializer_list has one element type.
  for (const std::string* header : {&std::as_const(repeated), &std::as_const(tiny)}) {
    const HttpAnswer answer = serve(path("big.bin"), std::string(*header));
    EXPECT_EQ(answer.status, 206);
    EXPECT_LE(answer.body.size(), kMaxRangeBytes);
    EXPECT_TRUE(answer.body.ends_with("--\r\n")) << "the closing boundary is always written";
  }
  // The first part of 1000000 bytes fits. That leaves at most 24000 bytes, fewer after the part
  // headers, so the second part ends somewhere in 2023000-2023999 and only that prefix is checked.
  const HttpAnswer split = serve(path("big.bin"), std::string("bytes=0-999999,2000000-2099999"));
  EXPECT_NE(split.body.find("Content-Range: bytes 0-999999/5000000\r\n"), std::string::npos);
  EXPECT_NE(split.body.find("Content-Range: bytes 2000000-2023"), std::string::npos)
      << "the last part is cut to what the limit leaves";
  EXPECT_LE(split.body.size(), kMaxRangeBytes);
}

TEST_F(LocalFiles, AFileSwappedAfterItEnteredTheScopeIsRefused) {
  // The picked file replaced by another file, by a link to one, or its folder by a link to a
  // folder holding a file of the same name: each path still spells an allowed file.
  fs::create_directories(dir_ / "picked");
  fs::create_directories(dir_ / "other");
  write("picked/a.jpg", "\xFF\xD8\xFF picked");
  write("picked/b.jpg", "\xFF\xD8\xFF picked");
  write("picked/c.jpg", "\xFF\xD8\xFF picked");
  write("other/a.jpg", "\xFF\xD8\xFF secret");
  // The scope takes in the three files while they still hold their first contents.
  for (const char* name : {"picked/a.jpg", "picked/b.jpg", "picked/c.jpg"}) scope_.allow(path(name));
  // a.jpg is served once before any swap, so the later refusals come from the swaps.
  ASSERT_EQ(serve(path("picked/a.jpg")).status, 200);

  write("picked/b.new", "\xFF\xD8\xFF a new file at the old place");
  // Renaming over b.jpg keeps the path but puts another file there; c.jpg becomes a link to
  // outside.txt.
  fs::rename(dir_ / "picked/b.new", dir_ / "picked/b.jpg");
  fs::remove(dir_ / "picked/c.jpg");
  fs::create_symlink(dir_ / "outside.txt", dir_ / "picked/c.jpg");
  for (const char* name : {"picked/b.jpg", "picked/c.jpg"}) EXPECT_EQ(serve(path(name)).status, 403) << name;

  // The folder is moved away and a folder link of the same name points at other, so picked/a.jpg
  // now reaches other/a.jpg.
  fs::rename(dir_ / "picked", dir_ / "picked-away");
  fs::create_directory_symlink(dir_ / "other", dir_ / "picked");
  const HttpAnswer swapped = serve(path("picked/a.jpg"));
  EXPECT_EQ(swapped.status, 403);
  EXPECT_TRUE(swapped.body.empty());
}

TEST_F(LocalFiles, OnlyRegularFilesAreServedAndNothingWaits) {
  // A FIFO without a writer would block an ordinary open until one appears; a folder and a
  // socket are no files either.
  const std::string fifo = path("pipe.jpg");
  // mkfifo with mode 0600 creates a pipe that no process writes to.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  scope_.allow(fifo);
  const std::string swapped = path("photo one.zarvo.jpg");
  fs::remove(swapped);
  // The allowed photo's path now names a FIFO instead of a regular file.
  ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);
  // The folder dir_ is allowed as well (see SetUp); all three must answer 403, and none may block.
  for (const std::string& p : {fifo, swapped, dir_.string()}) {
    const HttpAnswer answer = serve(p);
    EXPECT_EQ(answer.status, 403) << p;
    EXPECT_TRUE(answer.body.empty());
  }
}

TEST_F(LocalFiles, ANulInThePathIsRefused) {
  // "photo one.zarvo.jpg\0.svg": the system would open the allowed file, the type would follow ".svg".
  const std::string with_nul = path("photo one.zarvo.jpg") + std::string(1, '\0') + ".svg";
  EXPECT_EQ(serve(with_nul).status, 403);
  scope_.allow(with_nul);
  // Allowing the path with the NUL records nothing: find still returns nullptr.
  EXPECT_EQ(scope_.find(with_nul), nullptr);
}

TEST_F(LocalFiles, AnswersNeverRunAsDocumentsAndOnlyGetAndHeadAreServed) {
  write("page.jpg", "<!DOCTYPE html><html><script>parent.leak = 1</script></html>");
  scope_.allow(path("page.jpg"));
  const std::string url = encode(path("page.jpg"));
  // HTML content under a .jpg name is served with 200. Both it and the refusal below must carry
  // the sandbox policy and nosniff.
  const HttpAnswer got = whole(answer_request({url, std::nullopt}, scope_));
  EXPECT_EQ(got.status, 200);
  const HttpAnswer refused = whole(answer_request({encode(path("outside.txt")), std::nullopt}, scope_));
  for (const HttpAnswer* answer : {&got, &refused}) {
    ASSERT_NE(answer->header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(*answer->header("Content-Security-Policy"), "sandbox");
    ASSERT_NE(answer->header("X-Content-Type-Options"), nullptr);
    EXPECT_EQ(*answer->header("X-Content-Type-Options"), "nosniff");
  }

  // The third field of LocalFileRequest is the method. HEAD gives the same head without a body,
  // and a range under HEAD still gives 206.
  const LocalFileAnswer head = answer_request({url, std::nullopt, "HEAD"}, scope_);
  EXPECT_EQ(head.head.status, 200);
  EXPECT_EQ(head.head.content_type, got.content_type);
  EXPECT_FALSE(head.body);
  const LocalFileAnswer head_range = answer_request({url, std::string("bytes=0-9"), "HEAD"}, scope_);
  EXPECT_EQ(head_range.head.status, 206);
  EXPECT_FALSE(head_range.body);
  // Methods match case-sensitively, so lowercase "get" gets 405 like the others.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get"}) {
    const HttpAnswer answer = whole(answer_request({url, std::nullopt, method}, scope_));
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_TRUE(answer.body.empty());
  }
}

TEST_F(LocalFiles, BodiesStreamEveryLengthAndRangeWhateverTheReadSize) {
  // Lengths around the content-type probe and the web view's read size, and exact multiples of it.
  constexpr std::size_t kRead = 8192;
  // The lengths cover around kContentTypeProbeBytes, exactly three reads of kRead and one byte
  // more, and one read past kMaxRangeBytes, so that "bytes=0-" must be cut.
  const std::size_t lengths[] = {0,
                                 1,
                                 kContentTypeProbeBytes - 1,
                                 kContentTypeProbeBytes,
                                 kContentTypeProbeBytes + 1,
                                 3 * kRead,
                                 3 * kRead + 1,
                                 kMaxRangeBytes + kRead};
  for (const std::size_t length : lengths) {
    std::string bytes(length, '\0');
    // Byte i is i*7 mod 253, so every offset can be checked.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 % 253);
    const std::string name = "len" + std::to_string(length) + ".bin";
    write(name, bytes);
    scope_.allow(path(name));
    const std::string url = encode(path(name));
    // For the empty file, last is "0"; it is used only when length > 0.
    const std::string last = std::to_string(length == 0 ? 0 : length - 1);
    struct Case {
      std::optional<std::string> range;
      int status;
      std::string expected;
    };
    // Without a range the whole file comes with 200; the ranged cases exist only for a non-empty
    // file.
    std::vector<Case> cases = {{std::nullopt, 200, bytes}};
    if (length > 0) {
      cases.push_back({"bytes=0-0", 206, bytes.substr(0, 1)});
      // "bytes=last-" is the final byte; with length 1 that is "bytes=0-", a single byte.
      cases.push_back({"bytes=" + last + "-", 206, bytes.substr(length - 1)});
      cases.push_back(
          {"bytes=-" + std::to_string(kRead), 206, bytes.substr(length > kRead ? length - kRead : 0)});
      cases.push_back({"bytes=0-", 206, bytes.substr(0, kMaxRangeBytes)});
    }
    // A start equal to the length is past the end and gives 416, including "bytes=0-" for the
    // empty file.
    cases.push_back({"bytes=" + std::to_string(length) + "-", 416, ""});  // starts past the end
    for (const Case& c : cases) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{1000}, kRead, 4 * kRead}) {
        if (chunk == 1 && length > 4 * kRead) continue;  // a byte at a time: small files only
        SCOPED_TRACE(name + " " + c.range.value_or("whole") + " read " + std::to_string(chunk));
        const HttpAnswer answer = whole(answer_request({url, c.range}, scope_), chunk);
        EXPECT_EQ(answer.status, c.status);
        // A plain == is used so a mismatch prints the two sizes rather than megabytes of bytes.
        EXPECT_TRUE(answer.body == c.expected) << answer.body.size() << " bytes, not " << c.expected.size();
      }
    }
  }
}

TEST_F(LocalFiles, AFileLargerThanTheWholeFileLimitIsAnsweredOnlyInRanges) {
  // Sizes that take no room on the disk. At the limit the answer promises every byte and reads a
  // piece at a time; above it, whole (the hint of a copy that cannot be made falls back to whole),
  // the answer is the sentence, while a range is served as for any file.
  const std::uint64_t huge = std::uint64_t{48} << 30;
  for (const std::uint64_t size : {kMaxWholeFileBytes, kMaxWholeFileBytes + 1, huge}) {
    SCOPED_TRACE(size);
    { std::ofstream(dir_ / "huge.jpg", std::ios::binary) << "\xFF\xD8\xFF"; }
    // The 3-byte file grows to size with zero bytes, which is where the NUL in the expected first
    // four bytes comes from.
    fs::resize_file(dir_ / "huge.jpg", size);
    scope_.allow(path("huge.jpg"));
    const std::string url = encode(path("huge.jpg"));
    for (const char* method : {"GET", "HEAD"}) {
      // A copy is tried on every byte of the junk, so only the smaller sizes ask for one.
      for (const char* query : {"", size < huge ? "shortSide=256" : ""}) {
        SCOPED_TRACE(std::string(method) + " ?" + query);
        LocalFileAnswer answer = answer_request({url, std::nullopt, method, query}, scope_);
        // At or under kMaxWholeFileBytes, GET streams a body whose size() is the file size, while
        // HEAD has none; only the first 8192-byte read is checked.
        if (size <= kMaxWholeFileBytes) {
          EXPECT_EQ(answer.head.status, 200);
          EXPECT_EQ(answer.head.content_type, "image/jpeg");
          ASSERT_EQ(answer.body.has_value(), std::string_view(method) == "GET");
          if (!answer.body) continue;
          EXPECT_EQ(answer.body->size(), size);
          std::string piece(8192, 'x');
          auto got = answer.body->read(piece.data(), piece.size());
          ASSERT_TRUE(got);
          EXPECT_EQ(*got, piece.size());
          EXPECT_EQ(piece.substr(0, 4), std::string("\xFF\xD8\xFF\0", 4));
        } else {
          // Above the limit a whole request gets 500 with the sentence as its body and no stream,
          // for GET and HEAD alike, with or without the hint.
          EXPECT_EQ(answer.head.status, 500);
          EXPECT_FALSE(answer.body);
          EXPECT_EQ(answer.head.body, "Could not show the local file " + path("huge.jpg") + ": it holds " +
                                          std::to_string(size) + " bytes, and a file larger than " +
                                          std::to_string(kMaxWholeFileBytes) +
                                          " bytes is shown only in ranges");
        }
      }
    }
    // A range is served at any size: "bytes=0-" is cut to kMaxRangeBytes, while Content-Range
    // carries the full size.
    const HttpAnswer range = serve(path("huge.jpg"), "bytes=0-");
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body.size(), kMaxRangeBytes);
    EXPECT_EQ(*range.header("Content-Range"), "bytes 0-1023999/" + std::to_string(size));
  }
}

TEST_F(LocalFiles, AFileCutShortWhileItIsReadFailsItsBodyWithTheSentence) {
  // The answer is built while big.bin holds 5000000 bytes; the file is then cut to 100000 bytes
  // before anything is read.
  LocalFileAnswer answer = answer_request({encode(path("big.bin")), std::nullopt}, scope_);
  ASSERT_TRUE(answer.body);
  fs::resize_file(dir_ / "big.bin", 100000);
  std::string buffer(1 << 16, '\0');
  // Reads 65536 bytes at a time until a read fails; a zero-length read, the normal end, fails the
  // test instead.
  for (;;) {
    auto got = answer.body->read(buffer.data(), buffer.size());
    if (!got) {
      EXPECT_EQ(got.error(), "The local file " + path("big.bin") + " became shorter while it was read");
      return;
    }
    ASSERT_NE(*got, 0u) << "the body ended early without a failure";
  }
}

// A picture's copy as the page receives it: its decoded size and its pixels as RGB.
struct Decoded {
  ImageSize size;
  std::vector<std::uint8_t> rgb;
};
Decoded decode_jpeg(const std::string& bytes) {
  // On failure a test failure is recorded and an empty Decoded of size 0x0 is returned.
  auto reader = open_jpeg_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (!reader) {
    ADD_FAILURE() << reader.error();
    return {};
  }
  const PixelLayout layout = (*reader)->layout();
  // rgb is sized by layout.frame_bytes() and filled with every row.
  Decoded out{{layout.width, layout.height}, std::vector<std::uint8_t>(layout.frame_bytes())};
  EXPECT_TRUE((*reader)->read_rows(out.rgb.data(), layout.height).ok());
  return out;
}

TEST_F(LocalFiles, ASizeHintGetsAJpegOfThatSizeOrTheFileAsItIs) {
  // 600 x 400, red on the left half and blue on the right; a lossless WebP and a portrait beside it.
  const auto halves = [](std::uint32_t width, std::uint32_t height) {
    return fixtures::make_pixels(width, height, 3, [&](std::uint32_t x, std::uint32_t, int c) {
      return (x < width / 2 ? std::array{220, 30, 30} : std::array{30, 30, 220})[c];
    });
  };
  fixtures::write_jpeg(dir_ / "wide.zarvo.jpg", 600, 400, 3, halves(600, 400));
  fixtures::write_jpeg(dir_ / "tall.zarvo.jpg", 400, 600, 3, halves(400, 600));
  fixtures::write_webp_lossless(dir_ / "wide.proxy.webp", 600, 400, 3, halves(600, 400));
  for (const char* name : {"wide.zarvo.jpg", "tall.zarvo.jpg", "wide.proxy.webp"}) scope_.allow(path(name));

  struct Case {
    const char* name;
    std::string query;
    std::optional<std::string> range;
    int status;
    const char* type;
    ImageSize size;  // of the copy; {0, 0}: the file's own bytes
  };
  // The copy keeps the aspect ratio with its short side at the hint: 600x400 at 256 gives 384x256,
  // at 282 gives 423x282, and at 1 gives 2x1. At 283 a copy of about 424.5x283, or 120133 pixels,
  // would be over half of 240000, so the file is sent as it is. "v=2" and maxEdge change nothing.
  const Case cases[] = {
      {"wide.zarvo.jpg", "", std::nullopt, 200, "image/jpeg", {}},
      {"wide.zarvo.jpg", "shortSide=1", std::nullopt, 200, "image/jpeg", {2, 1}},
      {"wide.zarvo.jpg", "shortSide=256", std::nullopt, 200, "image/jpeg", {384, 256}},
      {"tall.zarvo.jpg", "shortSide=256", std::nullopt, 200, "image/jpeg", {256, 384}},
      {"wide.proxy.webp", "shortSide=256", std::nullopt, 200, "image/jpeg", {384, 256}},
      {"wide.zarvo.jpg", "v=2&shortSide=282", std::nullopt, 200, "image/jpeg", {423, 282}},
      // A copy is answered whole, whatever range was asked.
      {"wide.zarvo.jpg", "shortSide=256", "bytes=0-9", 200, "image/jpeg", {384, 256}},
      // Not well above the hint (a copy with more than half its pixels): the file as it is, its own
      // type.
      {"wide.zarvo.jpg", "shortSide=283", std::nullopt, 200, "image/jpeg", {}},
      {"wide.proxy.webp", "shortSide=283", std::nullopt, 200, "image/webp", {}},
      {"wide.zarvo.jpg", "shortSide=400", std::nullopt, 200, "image/jpeg", {}},
      {"wide.zarvo.jpg", "shortSide=4000", std::nullopt, 200, "image/jpeg", {}},
      {"wide.proxy.webp", "shortSide=4000", std::nullopt, 200, "image/webp", {}},
      {"wide.zarvo.jpg", "shortSide=99999999999999999999999", std::nullopt, 200, "image/jpeg", {}},
      // Not a size: as without a hint.
      {"wide.zarvo.jpg", "shortSide=abc", std::nullopt, 200, "image/jpeg", {}},
      {"wide.zarvo.jpg", "shortSide=-5", std::nullopt, 200, "image/jpeg", {}},
      {"wide.zarvo.jpg", "shortSide=12px", std::nullopt, 200, "image/jpeg", {}},
      {"wide.zarvo.jpg", "shortSide=0", std::nullopt, 200, "image/jpeg", {}},
      {"wide.zarvo.jpg", "shortSide=", std::nullopt, 200, "image/jpeg", {}},
      {"wide.zarvo.jpg", "maxEdge=256", std::nullopt, 200, "image/jpeg", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << "?" << c.query);
    const std::string url = encode(path(c.name));
    const HttpAnswer answer = whole(answer_request({url, c.range, "GET", c.query}, scope_));
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_type, c.type);
    ASSERT_NE(answer.header("X-Content-Type-Options"), nullptr);
    ASSERT_NE(answer.header("Content-Security-Policy"), nullptr);
    // A zero width in the case means the file's own bytes are expected.
    if (c.size.width == 0) {
      EXPECT_EQ(answer.body, fixtures::read_file(dir_ / c.name));
      continue;
    }
    const Decoded copy = decode_jpeg(answer.body);
    EXPECT_EQ(copy.size.width, c.size.width);
    EXPECT_EQ(copy.size.height, c.size.height);
    // The 2x1 copy is too narrow to sample a quarter and three quarters across, so its colours are
    // not checked.
    if (copy.size.width < 4) continue;
    // Each half keeps its colour and its side.
    const std::size_t middle_row = std::size_t{copy.size.height / 2} * copy.size.width * 3;
    const std::uint8_t* left = copy.rgb.data() + middle_row + std::size_t{copy.size.width / 4} * 3;
    const std::uint8_t* right = copy.rgb.data() + middle_row + std::size_t{copy.size.width * 3 / 4} * 3;
    EXPECT_NEAR(left[0], 220, 8);
    EXPECT_NEAR(left[2], 30, 8);
    EXPECT_NEAR(right[0], 30, 8);
    EXPECT_NEAR(right[2], 220, 8);
  }
  // HEAD: the copy's head, no body.
  const LocalFileAnswer head =
      answer_request({encode(path("wide.zarvo.jpg")), std::nullopt, "HEAD", "shortSide=256"}, scope_);
  EXPECT_EQ(head.head.status, 200);
  EXPECT_EQ(head.head.content_type, "image/jpeg");
  EXPECT_FALSE(head.body);
}

TEST_F(LocalFiles, AFileNoCopyCanBeMadeFromAnswersAsWithoutTheHint) {
  // None of these yields a copy: text under a .jpg and a .txt name, a JPEG cut in half, and a PNG
  // named .jpg. The hinted answer must equal the plain one in status, type, headers and bytes.
  write("notes.jpg", "these are notes, not a picture");
  write("notes.txt", "these are notes, not a picture");
  fixtures::write_jpeg(dir_ / "cut.jpg", 600, 400, 3, fixtures::solid(600, 400, {1, 2, 3}));
  const std::string cut = fixtures::read_file(dir_ / "cut.jpg");
  // Only the first half of a real JPEG is kept.
  write("cut.jpg", cut.substr(0, cut.size() / 2));
  // A PNG under a JPEG's name: its header is not read as a JPEG's.
  fixtures::write_png(dir_ / "png.jpg", 600, 400, 3, 8, fixtures::solid(600, 400, {1, 2, 3}).data());
  for (const char* name : {"notes.jpg", "notes.txt", "cut.jpg", "png.jpg"}) {
    SCOPED_TRACE(name);
    scope_.allow(path(name));
    const HttpAnswer plain = whole(answer_request({encode(path(name)), std::nullopt, "GET", ""}, scope_));
    const HttpAnswer hinted =
        whole(answer_request({encode(path(name)), std::nullopt, "GET", "shortSide=256"}, scope_));
    EXPECT_EQ(hinted.status, 200);
    EXPECT_EQ(hinted.status, plain.status);
    EXPECT_EQ(hinted.content_type, plain.content_type);
    EXPECT_EQ(hinted.headers, plain.headers);
    EXPECT_EQ(hinted.body, fixtures::read_file(dir_ / name));
  }
  // The hint changes none of the scope's refusals.
  EXPECT_EQ(whole(answer_request({encode(path("outside.txt")), std::nullopt, "GET", "shortSide=256"}, scope_))
                .status,
            403);
}

TEST(AllowCommandOutputs, RecordsOnlyTheProducedFileOfSuccessfulAnswers) {
  const fs::path base = fs::temp_directory_path() / ("zarvo-command-outputs-" + std::to_string(::getpid()));
  fs::create_directories(base);
  // dir is the canonical form of base, with any links in the temporary path resolved.
  const std::string dir = fs::canonical(base).string();
  for (const char* name : {"a.webp", "b.zarvo.jpg", "c.xmp", "e.webp"})
    std::ofstream(dir + "/" + name) << "x";
  LocalFileScope scope;
  // Each answer is {success, text, produced file}. a.webp and b.zarvo.jpg come from successful
  // answers that hand a file, so both are recorded.
  allow_command_outputs(
      scope, {true, R"({"path":")" + dir + R"(/a.webp","contentType":"image/webp"})", dir + "/a.webp"});
  allow_command_outputs(scope,
                        {true, R"({"path":")" + dir + R"(/b.zarvo.jpg","width":1})", dir + "/b.zarvo.jpg"});
  // What the answer's text names counts for nothing; only the file handed beside it does.
  allow_command_outputs(
      scope, {true, R"({"success":true,"xmpPath":")" + dir + R"(/c.xmp","path":")" + dir + R"(/c.xmp"})"});
  // A failed answer records nothing, even when it hands a file.
  allow_command_outputs(scope, {false, R"("failed on )" + dir + R"(/e.webp")", dir + "/e.webp"});
  EXPECT_NE(scope.find(dir + "/a.webp"), nullptr);
  EXPECT_NE(scope.find(dir + "/b.zarvo.jpg"), nullptr);
  EXPECT_EQ(scope.find(dir + "/c.xmp"), nullptr);
  EXPECT_EQ(scope.find(dir + "/e.webp"), nullptr);
  // A produced file which is not there adds nothing.
  allow_command_outputs(scope, {true, "{}", dir + "/missing.webp"});
  EXPECT_EQ(scope.find(dir + "/missing.webp"), nullptr);
  fs::remove_all(base);
}

}  // namespace
}  // namespace zarvo
