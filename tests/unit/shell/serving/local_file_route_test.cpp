/*
 * Tests route_local_file_request, which takes a method, an asset address and headers, checks the
 * path against a LocalFileScope, and returns either an HttpAnswer to send at once or a
 * LocalFileRoute describing the work: serving the file, or making a display copy of a given short
 * side. The fixture writes a 600×400 JPEG that the scope allows and a file beside it that it does
 * not. The route also records the document it was made for, and display_copy_memory says what a
 * copy would hold.
 */
#include "shell/serving/local_file_route.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "commands/image/working_memory.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kOrigin = "zarvo://localhost";
using Headers = std::vector<std::pair<std::string, std::string>>;

class LocalFileRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, and remove_all clears anything left by an earlier
    // run with the same id.
    dir_ = fs::temp_directory_path() / ("zarvo-local-file-route-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fixtures::write_jpeg(photo(), 600, 400, 3, fixtures::solid(600, 400, {90, 120, 150}));
    fixtures::write_bytes(dir_ / "outside.jpg", "not in the scope");
    // Only the photo is allowed, so outside.jpg in the same directory is refused.
    scope_.allow(photo().string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path photo() const { return dir_ / "photo.zarvo.jpg"; }
  // As the page addresses a file: the whole path percent-encoded after the origin's slash.
  std::string uri(const fs::path& file, std::string_view query = "") const {
    std::string out = "asset://localhost/";
    for (const char c : file.string()) out += c == '/' ? std::string("%2F") : std::string(1, c);
    if (!query.empty()) out += "?" + std::string(query);
    return out;
  }
  std::variant<HttpAnswer, LocalFileRoute> route(std::string method, std::string address,
                                                 Headers headers = {}, std::uint64_t document = 7) {
    return route_local_file_request({std::move(method), std::move(address), std::move(headers)}, scope_,
                                    document, kOrigin);
  }

  fs::path dir_;
  LocalFileScope scope_;
};

TEST_F(LocalFileRouting, OnlyTheRequestsOneRangeHeaderCounts) {
  struct Case {
    Headers headers;
    std::optional<std::string> range;
  };
  // Header names match regardless of case. Exactly one Range header is kept, two are dropped even
  // when identical, and look-alike names are ignored.
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"Accept", "image/*"}}, std::nullopt},
      {{{"Range", "bytes=0-9"}}, "bytes=0-9"},
      {{{"rAnGe", "bytes=5-"}, {"Accept", "*/*"}}, "bytes=5-"},
      // Two could disagree: the file is answered as if neither had come.
      {{{"Range", "bytes=0-9"}, {"range", "bytes=100-"}}, std::nullopt},
      {{{"Range", "bytes=0-9"}, {"Range", "bytes=0-9"}}, std::nullopt},
      {{{"Ranges", "bytes=0-9"}, {"X-Range", "bytes=0-9"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto routed = route("GET", uri(photo()), c.headers);
    ASSERT_TRUE(std::holds_alternative<LocalFileRoute>(routed));
    EXPECT_EQ(std::get<LocalFileRoute>(routed).request.range, c.range)
        << (c.headers.empty() ? "no headers" : c.headers.front().first);
  }
}

TEST_F(LocalFileRouting, OnlyAGetWithASizeHintIsADisplayCopy) {
  struct Case {
    const char* method;
    const char* query;
    LocalFileWork work;
    std::uint32_t side;
  };
  // shortSide must be a positive whole number, and it may follow other query parameters; 0 and
  // "12px" fall back to serving the file.
  const Case cases[] = {
      {"GET", "shortSide=256", LocalFileWork::display_copy, 256},
      {"GET", "v=3&shortSide=1", LocalFileWork::display_copy, 1},
      {"GET", "", LocalFileWork::file, 0},
      {"GET", "shortSide=0", LocalFileWork::file, 0},
      {"GET", "shortSide=12px", LocalFileWork::file, 0},
      // A HEAD reads only the picture's header: nothing a core is kept busy with.
      {"HEAD", "shortSide=256", LocalFileWork::file, 0},
  };
  for (const Case& c : cases) {
    const auto routed = route(c.method, uri(photo(), c.query));
    ASSERT_TRUE(std::holds_alternative<LocalFileRoute>(routed)) << c.method << " " << c.query;
    const auto& chosen = std::get<LocalFileRoute>(routed);
    EXPECT_EQ(chosen.work, c.work) << c.method << " " << c.query;
    EXPECT_EQ(chosen.copy_side, c.side) << c.query;
    EXPECT_EQ(chosen.request.method, c.method);
    // The target holds the resolved path of the photo, whatever the address looked like.
    EXPECT_EQ(chosen.target.file.canonical_path, fs::canonical(photo()).string());
  }
}

TEST_F(LocalFileRouting, AddressesTheScopeRefusesAreAnsweredAtOnce) {
  struct Case {
    const char* method;
    std::string address;
    int status;
  };
  // The path with ".." names the allowed photo once resolved, yet it is refused with 403; a POST
  // is refused with 405.
  const Case cases[] = {
      {"GET", uri(dir_ / "outside.jpg", "shortSide=256"), 403},
      {"GET", uri(dir_ / "sub" / ".." / "photo.zarvo.jpg"), 403},
      {"POST", uri(photo(), "shortSide=256"), 405},
  };
  for (const Case& c : cases) {
    const auto routed = route(c.method, c.address);
    ASSERT_TRUE(std::holds_alternative<HttpAnswer>(routed)) << c.address;
    EXPECT_EQ(std::get<HttpAnswer>(routed).status, c.status) << c.address;
  }
}

TEST_F(LocalFileRouting, ACopyIsAbandonedOnceTheViewShowsAnotherDocument) {
  const auto routed = route("GET", uri(photo(), "shortSide=256"), {}, 7);
  ASSERT_TRUE(std::holds_alternative<LocalFileRoute>(routed));
  const auto& copy = std::get<LocalFileRoute>(routed);
  // A route is abandoned when asked about any document other than the 7 it was routed with.
  EXPECT_FALSE(copy.abandoned(7));
  EXPECT_TRUE(copy.abandoned(8));
}

TEST_F(LocalFileRouting, ACopyCountsThePicturesDecodeAsEveryCommandDoes) {
  const auto routed = route("GET", uri(photo(), "shortSide=100"));
  ASSERT_TRUE(std::holds_alternative<LocalFileRoute>(routed));
  const LocalFileTarget& target = std::get<LocalFileRoute>(routed).target;
  const std::uint64_t decode = estimate_decode_memory(photo()).bytes;
  // The decode estimate exceeds 240,000 bytes, one per pixel of the 600×400 picture.
  ASSERT_GT(decode, 600u * 400u);
  const std::uint64_t copy = display_copy_memory(target, 100);
  EXPECT_GT(copy, decode);
  // A short side of 100 on a 600×400 picture gives a 150×100 copy, so the copy adds less than
  // 150×100×8 = 120,000 bytes to the decode.
  EXPECT_LT(copy, decode + 150u * 100u * 8);
  // A copy barely smaller than the picture is not made: the file is answered, holding no decode.
  EXPECT_EQ(display_copy_memory(target, 300), 0u);
}

}  // namespace
}  // namespace zarvo
