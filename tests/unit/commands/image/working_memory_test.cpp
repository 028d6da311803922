#include "commands/image/working_memory.hpp"

#include <gtest/gtest.h>

#include "commands/image/decode.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

TEST(WorkingMemoryTest, TheEstimateCoversTheFrameAndGrowsWithTheOutputs) {
  fixtures::TempDir dir("memory");
  const fs::path jpeg = dir / "photo.jpg";
  fixtures::write_jpeg(jpeg, 600, 400, 3, fixtures::solid(600, 400, {90, 120, 150}));
  const std::uint64_t frame = 600 * 400 * 3;
  const std::uint64_t hash = estimate_working_memory(PictureWork::hash, jpeg);
  EXPECT_GE(hash, 2 * frame);  // a progressive JPEG holds two bytes a coefficient
  EXPECT_LT(hash, 64 * frame);
  const std::uint64_t small_proxy = estimate_working_memory(PictureWork::proxy, jpeg, 100);
  const std::uint64_t full_proxy = estimate_working_memory(PictureWork::proxy, jpeg, 4000);
  EXPECT_GT(small_proxy, hash);
  EXPECT_GE(full_proxy - hash, 600 * 400 * 4);  // the proxy's RGBA at full size
  EXPECT_GE(estimate_working_memory(PictureWork::jpeg_export, jpeg), hash + frame);
}

TEST(WorkingMemoryTest, HeadersThatCannotBeReadOrClaimTooMuchStayBounded) {
  fixtures::TempDir dir("memory");
  EXPECT_EQ(estimate_working_memory(PictureWork::proxy, dir / "missing.jpg", 1080), 0u);
  fixtures::write_bytes(dir / "notes.txt", "twelve bytes");
  EXPECT_EQ(estimate_working_memory(PictureWork::hash, dir / "notes.txt"), 12u);
  // A camera raw file is decoded through its preview, which the header probe does not read.
  fixtures::write_bytes(dir / "IMG_1.CR3", "raw");
  EXPECT_GE(estimate_working_memory(PictureWork::hash, dir / "IMG_1.CR3"), kDecodeMemoryLimit);
  // A header claiming 100000 x 100000 pixels is refused by the decoder; the estimate stays finite.
  fixtures::write_bytes(dir / "bomb.png", fixtures::png_header_only(100000, 100000));
  const std::uint64_t bomb = estimate_working_memory(PictureWork::proxy, dir / "bomb.png", 4294967295u);
  EXPECT_GE(bomb, kDecodeMemoryLimit);
  EXPECT_LE(bomb, 16 * kDecodeMemoryLimit);
}

}  // namespace
}  // namespace zarvo
