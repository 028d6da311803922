#include "commands/image/working_memory.hpp"

#include <gtest/gtest.h>

#include "commands/compute_phash.hpp"
#include "commands/generate_webp.hpp"
#include "commands/render_jpeg_export.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

TEST(WorkingMemoryTest, TheDecodeCoversTheFrameAndEachPlanAddsItsOutputs) {
  fixtures::TempDir dir("memory");
  const fs::path jpeg = dir / "photo.jpg";
  fixtures::write_jpeg(jpeg, 600, 400, 3, fixtures::solid(600, 400, {90, 120, 150}));
  const std::uint64_t frame = 600 * 400 * 3;
  const DecodeMemory decode = estimate_decode_memory(jpeg);
  ASSERT_TRUE(decode.size.has_value());
  EXPECT_EQ(decode.pixels, 600u * 400u);
  EXPECT_GE(decode.bytes, 2 * frame);  // a progressive JPEG holds two bytes a coefficient
  EXPECT_LT(decode.bytes, 64 * frame);
  EXPECT_EQ(plan_compute_phash(jpeg.string()).memory, decode.bytes);
  const std::uint64_t small_proxy = plan_generate_webp(jpeg.string(), 100, 80).memory;
  const std::uint64_t full_proxy = plan_generate_webp(jpeg.string(), 4000, 80).memory;
  EXPECT_GT(small_proxy, decode.bytes);
  EXPECT_GE(full_proxy - decode.bytes, 600 * 400 * 4);  // the proxy's RGBA at full size
  EXPECT_GE(plan_render_jpeg_export(jpeg.string(), "{}").memory, decode.bytes + frame);
}

TEST(WorkingMemoryTest, HeadersThatCannotBeReadOrClaimTooMuchStayBounded) {
  fixtures::TempDir dir("memory");
  EXPECT_EQ(plan_generate_webp((dir / "missing.jpg").string(), 1080, 80).memory, 0u);
  fixtures::write_bytes(dir / "notes.txt", "twelve bytes");
  EXPECT_EQ(estimate_decode_memory(dir / "notes.txt").bytes, 12u);
  EXPECT_EQ(plan_render_jpeg_export((dir / "notes.txt").string(), "{}").memory, 12u);
  // A camera raw file is decoded through its preview, which the header probe does not read.
  fixtures::write_bytes(dir / "IMG_1.CR3", "raw");
  EXPECT_GE(estimate_decode_memory(dir / "IMG_1.CR3").bytes, kDecodeMemoryLimit);
  // A header claiming 100000 x 100000 pixels is refused by the decoder; the estimate stays finite.
  fixtures::write_bytes(dir / "bomb.png", fixtures::png_header_only(100000, 100000));
  const std::uint64_t bomb = plan_generate_webp((dir / "bomb.png").string(), 4294967295u, 80).memory;
  EXPECT_GE(bomb, kDecodeMemoryLimit);
  EXPECT_LE(bomb, 16 * kDecodeMemoryLimit);
}

}  // namespace
}  // namespace zarvo
