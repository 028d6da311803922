/*
 * Tests the gradient hash on a hand-filled grid and compute_phash on small written pictures. The
 * grid holds 72 levels as 8 rows of 9, and the hash sets one bit for each neighbouring pair where
 * the right cell is brighter, packing the 64 bits into 8 bytes shown as 12 Base64 characters. Flat
 * pictures and falling ramps therefore give all zeros, and rising ramps give all ones, in 8-bit
 * and 16-bit files alike.
 */
#include "commands/compute_phash.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

using namespace fixtures;

// Also checks the algorithm name; on failure it returns an empty string, so the caller's
// comparison fails as well.
std::string hash_of(const fs::path& path) {
  auto result = compute_phash(path.native());
  EXPECT_TRUE(result.ok()) << result.error();
  if (!result.ok()) return {};
  EXPECT_EQ(result->algorithm, "gradient-8x8");
  return result->perceptual_hash;
}

// Smooth blobs: a colour picture with a brightness pattern worth hashing.
std::vector<std::uint8_t> blobs(std::uint32_t width, std::uint32_t height) {
  return make_pixels(width, height, 3, [&](std::uint32_t x, std::uint32_t y, int c) {
    const double u = double(x) / width, v = double(y) / height;
    // 127.5 + 127 times a product in [-1, 1] stays within 0.5 to 254.5, so the cast always gives a
    // valid byte; the phase shift by c makes each channel differ.
    return static_cast<int>(127.5 + 127.0 * std::sin(6 * u + 2 * c) * std::cos(5 * v - c));
  });
}

TEST(GradientHashTest, BitsArePackedRowByRowLeastSignificantFirst) {
  std::array<std::uint8_t, 72> grid;
  grid.fill(100);
  EXPECT_EQ(gradient_hash(grid), "AAAAAAAAAAA=");
  // grid[0] is 100 and grid[1] is 101, so only bit 0 of the first byte is set.
  grid[1] = 101;  // the only rising pair: the first of the top row
  EXPECT_EQ(gradient_hash(grid), "AQAAAAAAAAA=");
  // Each row then runs 0 to 8, so every one of the 64 pairs rises.
  for (int i = 0; i < 72; ++i) grid[i] = static_cast<std::uint8_t>(i % 9);
  EXPECT_EQ(gradient_hash(grid), "//////////8=");
}

TEST(ComputePhashTest, HashesOfTheWorkedPictures) {
  TempDir dir;
  const auto ramp = [](bool rising) {
    return make_pixels(640, 48, 1, [rising](std::uint32_t x, std::uint32_t, int) {
      // x = 0 gives 0 and x = 639 gives 255, so the brightness never falls from left to right.
      const int level = static_cast<int>(x * 255 / 639);
      return rising ? level : 255 - level;
    });
  };
  write_png(dir / "uniform.png", 301, 207, 3, 8, solid(301, 207, {30, 160, 90}).data());
  write_png(dir / "one.png", 1, 1, 3, 8, solid(1, 1, {200, 10, 10}).data());
  write_jpeg(dir / "uniform.jpg", 160, 120, 3, solid(160, 120, {255, 255, 255}));
  write_png(dir / "rising.png", 640, 48, 1, 8, ramp(true).data());
  write_png(dir / "falling.png", 640, 48, 1, 8, ramp(false).data());
  std::vector<std::uint16_t> ramp16(640 * 48);
  for (std::size_t i = 0; i < ramp16.size(); ++i)
    ramp16[i] = static_cast<std::uint16_t>((i % 640) * 65535 / 639);
  write_tiff(dir / "rising16.tif", 640, 48, 1, 16, false, ramp16.data());

  EXPECT_EQ(hash_of(dir / "uniform.png"), "AAAAAAAAAAA=");
  EXPECT_EQ(hash_of(dir / "one.png"), "AAAAAAAAAAA=");
  EXPECT_EQ(hash_of(dir / "uniform.jpg"), "AAAAAAAAAAA=");
  EXPECT_EQ(hash_of(dir / "rising.png"), "//////////8=");
  EXPECT_EQ(hash_of(dir / "falling.png"), "AAAAAAAAAAA=");
  EXPECT_EQ(hash_of(dir / "rising16.tif"), "//////////8=");
}

TEST(ComputePhashTest, TheSamePatternHashesAlikeInColourInGreyAndUnderAnotherName) {
  TempDir dir;
  const std::uint32_t w = 333, h = 250;
  const std::vector<std::uint8_t> colour = blobs(w, h);
  std::vector<std::uint8_t> grey(std::size_t{w} * h);
  for (std::size_t i = 0; i < grey.size(); ++i)
    grey[i] = static_cast<std::uint8_t>((0.2126f * colour[i * 3] + 0.7152f * colour[i * 3 + 1]) +
                                        0.0722f * colour[i * 3 + 2]);
  write_png(dir / "colour.png", w, h, 3, 8, colour.data());
  write_png(dir / "grey.png", w, h, 1, 8, grey.data());
  fs::copy_file(dir / "colour.png", dir / "copy.png");
  const std::string hash = hash_of(dir / "colour.png");
  EXPECT_NE(hash, "AAAAAAAAAAA=");
  EXPECT_EQ(hash.size(), 12u);
  EXPECT_EQ(hash_of(dir / "colour.png"), hash);
  EXPECT_EQ(hash_of(dir / "copy.png"), hash);
  EXPECT_EQ(hash_of(dir / "grey.png"), hash);
}

TEST(ComputePhashTest, FailuresNameTheStep) {
  TempDir dir;
  // Only the two-byte "BM" signature, which is enough for the format to be named as unsupported in
  // the error.
  write_bytes(dir / "x.bmp", "BM");
  const fs::path bmp = fs::canonical(dir / "x.bmp");
  auto unsupported = compute_phash(bmp.native());
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error(), "Failed to decode image for perceptual hashing (" + bmp.native() +
                                     "): The image format Bmp is not supported");
  auto folder = compute_phash(dir.path().native());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(),
            "perceptual hashing requires a file path, but received " + fs::canonical(dir.path()).native());
}

}  // namespace
}  // namespace zarvo
