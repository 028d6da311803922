/*
 * Tests generate_webp and its sizing helper proxy_size. PNG and JPEG sources are written to a
 * temporary directory and turned into WebP proxies beside them. The results are checked for pixel
 * size, the edge and quality actually used, file name, transparency, colour-profile handling and
 * error messages. Proxies are inspected with libwebp's command-line tools through run() and
 * decoded directly with WebPDecodeRGB in middle_of().
 */
#include "commands/generate_webp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webp/decode.h>

#include <cstdio>
#include <map>

#include "unit/commands/image_fixtures.hpp"
#include "unit/commands/profile_fixtures.hpp"

namespace zarvo {
namespace {

using namespace fixtures;
using ::testing::HasSubstr;

// Runs a command line and returns what it printed (the tools the proxy is checked with).
std::string run(const std::string& command) {
  std::string out;
  // stderr is merged into the captured text so that tool errors appear in a failed matcher's
  // output. fread is repeated until it returns 0 at the end of the output.
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(ProxySizeTest, TheLongSideBecomesTheEdgeAndTheShortSideIsRoundedButNeverZero) {
  struct Case {
    ImageSize source;
    std::uint32_t edge;
    ImageSize expected;
  };
  // The short side is scaled by edge / long side and rounded. Examples: 3001 * 1080 / 4000 =
  // 810.27 gives 810, and 720 * 1080 / 1081 = 719.3 gives 719. 3 * 1080 / 2000 = 1.62 rounds up to
  // 2, while 0.216 for the 1 x 5000 source is raised to 1. A source already within the edge, such
  // as 640 x 480, is not enlarged.
  const Case cases[] = {
      {{6000, 4000}, 1080, {1080, 720}}, {{4000, 3001}, 1080, {1080, 810}},
      {{1080, 720}, 1080, {1080, 720}},  {{1081, 720}, 1080, {1080, 719}},
      {{3, 2000}, 1080, {2, 1080}},      {{1, 5000}, 1080, {1, 1080}},
      {{640, 480}, 1080, {640, 480}},    {{5, 3}, 1, {1, 1}},
  };
  for (const Case& c : cases) {
    const ImageSize size = proxy_size(c.source, c.edge);
    EXPECT_EQ(size.width, c.expected.width) << c.source.width << "x" << c.source.height;
    EXPECT_EQ(size.height, c.expected.height) << c.source.width << "x" << c.source.height;
  }
}

// png() writes a solid-colour PNG and returns its canonical path, the form in which the proxy path
// is compared.
class GenerateWebpTest : public ::testing::Test {
 protected:
  fs::path png(const std::string& name, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint8_t> colour) {
    const std::vector<std::uint8_t> pixels = solid(width, height, colour);
    write_png(dir_ / name, width, height, static_cast<int>(colour.size()), 8, pixels.data());
    return fs::canonical(dir_ / name);
  }
  TempDir dir_;
};

TEST_F(GenerateWebpTest, SizesEdgeAndQualityOfTheResult) {
  struct Case {
    std::uint32_t width, height, max_edge;
    std::uint8_t quality;
    std::uint32_t out_width, out_height, used_edge;
    std::uint8_t used_quality;
  };
  // A max_edge of 0 is used as 1, so 40 x 30 becomes 1 x 1. A quality of 255 is clamped to 100.
  const Case cases[] = {
      {1081, 720, 1080, 62, 1080, 719, 1080, 62},
      {1080, 720, 1080, 62, 1080, 720, 1080, 62},
      {3, 2000, 1080, 62, 2, 1080, 1080, 62},
      {1, 5000, 1080, 62, 1, 1080, 1080, 62},
      {40, 30, 0, 62, 1, 1, 1, 62},
      {40, 30, 1080, 255, 40, 30, 1080, 100},
  };
  for (const Case& c : cases) {
    const fs::path source = png("src.png", c.width, c.height, {90, 140, 200});
    auto result = generate_webp(source.native(), c.max_edge, c.quality);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->width, c.out_width) << c.width << "x" << c.height;
    EXPECT_EQ(result->height, c.out_height) << c.width << "x" << c.height;
    EXPECT_EQ(result->max_edge, c.used_edge);
    EXPECT_EQ(result->quality, c.used_quality);
    EXPECT_EQ(result->path, (dir_.path() / "src.proxy.webp").native());
    EXPECT_EQ(result->content_type, "image/webp");
    // byte_size must match the file on disk, and the proxy is named after the source stem ("src")
    // in the same directory.
    EXPECT_EQ(result->byte_size, fs::file_size(result->path));
    // libwebp's own reader agrees on the size.
    EXPECT_THAT(
        run("dwebp -quiet -pam '" + result->path + "' -o /dev/null && webpinfo '" + result->path + "'"),
        HasSubstr("Width: " + std::to_string(c.out_width) + "\n  Height: " + std::to_string(c.out_height)));
  }
}

TEST_F(GenerateWebpTest, AProxyIsLossyKeepsTransparencyAndIsOverwritten) {
  // Left half transparent red, right half opaque blue.
  const std::vector<std::uint8_t> pixels = make_pixels(64, 32, 4, [](std::uint32_t x, std::uint32_t, int c) {
    if (x < 32) return c == 0 ? 255 : 0;
    return c == 2 || c == 3 ? 255 : 0;
  });
  write_png(dir_ / "alpha.png", 64, 32, 4, 8, pixels.data());
  // On the (R - B) / 255 warmth scale that the wide-gamut test checks, red counts as +1 and blue
  // as -1, so the equal halves average to 0. Both colours are fully saturated.
  auto first = generate_webp((dir_ / "alpha.png").native(), 1080, 62);
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string info = run("webpinfo '" + first->path + "'");
  EXPECT_THAT(info, HasSubstr("Format: Lossy"));
  EXPECT_THAT(info, HasSubstr("Chunk ALPH"));
  // The transparent pixels enter the statistics with their stored colour.
  EXPECT_EQ(first->analysis.warmth, 0.0);
  EXPECT_NEAR(first->analysis.average_saturation, 1.0, 0.02);

  const std::vector<std::uint8_t> grey = solid(64, 32, {128, 128, 128});
  write_png(dir_ / "alpha.png", 64, 32, 3, 8, grey.data());
  auto second = generate_webp((dir_ / "alpha.png").native(), 1080, 62);
  ASSERT_TRUE(second.ok()) << second.error();
  // An equal size at first->path shows that the second call rewrote the same file, and the opaque
  // grey source leaves no alpha chunk.
  EXPECT_EQ(second->byte_size, fs::file_size(first->path));
  EXPECT_THAT(run("webpinfo '" + first->path + "'"), ::testing::Not(HasSubstr("Chunk ALPH")));
  // Two entries: the source PNG and its single proxy.
  EXPECT_EQ(dir_.entries(), 2u);
}

// The middle pixel of a proxy, as RGB.
std::vector<std::uint8_t> middle_of(const std::string& proxy) {
  const std::string bytes = read_file(proxy);
  int width = 0, height = 0;
  std::uint8_t* rgb =
      WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height);
  // WebPDecodeRGB returns rows of width * 3 packed bytes. For a 1080 x 810 proxy, the middle pixel
  // starts at (405 * 1080 + 540) * 3.
  const std::size_t at = (std::size_t(height / 2) * width + width / 2) * 3;
  std::vector<std::uint8_t> pixel(rgb + at, rgb + at + 3);
  WebPFree(rgb);
  return pixel;
}

TEST_F(GenerateWebpTest, AWideGamutProxyShowsThePhotosColoursAndAnSrgbOneStaysAsStored) {
  // A saturated green: Adobe RGB numbers stand for a far redder sRGB colour than the same numbers.
  const std::vector<std::uint8_t> stored = {120, 200, 80};
  const Profile adobe = adobe_rgb_profile();
  const std::vector<std::uint8_t> shown = adobe_rgb_as_srgb(stored);
  const struct {
    const char* name;
    Profile profile;
  } sources[] = {
      {"untagged.jpg", {}},
      {"adobe.jpg", adobe},
      {"srgb.jpg", srgb_profile()},
      {"lying-header.jpg", with_declared_size(adobe, 100'000'000)},
      {"device-link.jpg", device_link_profile()},
  };
  std::map<std::string, std::string> proxies;
  for (const auto& source : sources) {
    // Each 1600 x 1200 JPEG becomes a 1080 x 810 proxy whose stored colour is the same everywhere.
    write_bytes(dir_ / source.name, solid_jpeg(1600, 1200, stored, icc_markers(source.profile)));
    auto proxy = generate_webp((dir_ / source.name).native(), 1080, 62);
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    proxies[source.name] = read_file(proxy->path);
    if (std::string(source.name) != "adobe.jpg") continue;
    const std::vector<std::uint8_t> pixel = middle_of(proxy->path);
    int moved = 0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pixel[c], shown[c], 4) << "channel " << c;
      moved += std::abs(int{shown[c]} - int{stored[c]});
    }
    // Guards the fixture itself: if both colour spaces rendered alike, the checks above would
    // prove nothing.
    ASSERT_GT(moved, 40) << "the fixture's colour looks alike in both spaces";
    // The statistics are those of the colours shown.
    EXPECT_NEAR(proxy->analysis.warmth, (shown[0] - shown[2]) / 255.0, 0.02);
  }
  // Byte equality with the untagged proxy shows that the sRGB, oversized-header and device-link
  // profiles all leave the stored colours unconverted.
  for (const char* as_stored : {"srgb.jpg", "lying-header.jpg", "device-link.jpg"})
    EXPECT_TRUE(proxies[as_stored] == proxies["untagged.jpg"]) << as_stored << " gives the untagged proxy";
  EXPECT_FALSE(proxies["adobe.jpg"] == proxies["untagged.jpg"]);
}

TEST_F(GenerateWebpTest, ProxyNamesComeFromTheSourceStem) {
  const std::vector<std::uint8_t> pixels = solid(8, 8, {10, 20, 30});
  write_jpeg(dir_ / "IMG_1.JPG", 8, 8, 3, pixels);
  auto from_jpeg = generate_webp((dir_ / "IMG_1.JPG").native(), 1080, 62);
  ASSERT_TRUE(from_jpeg.ok()) << from_jpeg.error();
  EXPECT_EQ(from_jpeg->path, (dir_.path() / "IMG_1.proxy.webp").native());
  // A proxy as source has the stem "IMG_1.proxy", so only the last extension is replaced:
  // "IMG_1.proxy.proxy.webp".
  auto from_proxy = generate_webp(from_jpeg->path, 1080, 62);
  ASSERT_TRUE(from_proxy.ok()) << from_proxy.error();
  EXPECT_EQ(from_proxy->path, (dir_.path() / "IMG_1.proxy.proxy.webp").native());
}

TEST_F(GenerateWebpTest, FailuresNameTheStepAndWriteNothing) {
  const std::vector<std::uint8_t> pixels = solid(4, 4, {1, 2, 3});
  write_jpeg(dir_ / "photo.gif", 4, 4, 3, pixels);
  write_jpeg(dir_ / "jpeg.png", 4, 4, 3, pixels);
  const fs::path dir = fs::canonical(dir_.path());
  const fs::path wide = png("wide.png", 16384, 1, {0, 0, 0});
  png("blocked.png", 4, 4, {0, 0, 0});
  fs::create_directory(dir / "blocked.proxy.webp");
  struct Case {
    std::string path;
    std::uint32_t edge;
    std::string expected;
  };
  // photo.gif and jpeg.png both hold JPEG data, and each fails under its own name's format. The
  // 16384-wide source with a 20000 edge is not reduced and exceeds the 16383 limit.
  // blocked.proxy.webp is a directory standing where the proxy would go.
  const Case cases[] = {
      {"   ", 1080, "proxy generation requires a non-empty path."},
      {(dir / "missing.jpg").native(), 1080,
       "Failed to resolve source path for proxy generation (" + (dir / "missing.jpg").native() +
           "): No such file or directory (os error 2)"},
      {(dir / "photo.gif").native(), 1080,
       "Failed to decode image for proxy generation (" + (dir / "photo.gif").native() +
           "): The image format Gif is not supported"},
      {(dir / "jpeg.png").native(), 1080,
       "Failed to decode image for proxy generation (" + (dir / "jpeg.png").native() +
           "): Format error decoding Png: Invalid PNG signature."},
      {wide.native(), 20000,
       "Failed to encode proxy for " + wide.native() + ": the picture is larger than 16383 pixels on a side"},
      {(dir / "blocked.png").native(), 1080,
       "Failed to write proxy file " + (dir / "blocked.proxy.webp").native() +
           ": Is a directory (os error 21)"},
  };
  const std::size_t before = dir_.entries();
  for (const Case& c : cases) {
    auto result = generate_webp(c.path, c.edge, 62);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.error(), c.expected);
  }
  // The unchanged entry count shows that no failing call left a proxy behind.
  EXPECT_EQ(dir_.entries(), before);
}

}  // namespace
}  // namespace zarvo
