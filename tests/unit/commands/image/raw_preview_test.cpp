/*
 * Checks read_raw_preview, which returns the bytes of an embedded JPEG from a camera raw file, or
 * an error sentence. Each case builds a DNG, NEF, CR3 or RAF layout with the shared EXIF fixtures
 * and writes it through the fixture's write helper. Success is judged by exact byte equality with
 * the JPEG put in, and failure by exact error text, so any change to the messages must be matched
 * here.
 */
#include "commands/image/raw_preview.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "unit/commands/exif_fixtures.hpp"
#include "unit/temp_dir.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace zarvo::fixtures;

class RawPreviewTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const Bytes& bytes) {
    write_file(dir_ / name, bytes);
    return dir_ / name;
  }
  fixtures::TempDir dir_{"raw-preview"};
};

TEST_F(RawPreviewTest, LargestEmbeddedJpegOfEachLayout) {
  const Bytes large = make_jpeg(64, 48, 200), small = make_jpeg(16, 12, 40);
  // The thumbnail-only NEF passes an empty preview, so the small JPEG is the only candidate and
  // must be returned; the RAF expects the JPEG with its EXIF block, since that block is part of
  // the embedded stream.
  const struct {
    const char* file;
    Bytes bytes;
    Bytes expected;
  } cases[] = {
      {"strip.dng", dng_like(large, 64, 48), large},
      {"two.nef", nef_like(small, large), large},
      {"thumbnail-only.NEF", nef_like(small, {}), small},
      {"camera.cr3", cr3_like({ascii(271, "Canon\0"s)}, {shorts(34855, {100})}, large, 64, 48), large},
      {"camera.raf", raf_like(jpeg_with_exif(large, exif_block({}, {shorts(34855, {200})}).bytes())),
       jpeg_with_exif(large, exif_block({}, {shorts(34855, {200})}).bytes())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto preview = read_raw_preview(write(c.file, c.bytes));
    ASSERT_TRUE(preview.ok()) << preview.error();
    // Byte equality means the preview comes back whole, including any APP segments it carries.
    EXPECT_EQ(*preview, c.expected);
  }
}

TEST_F(RawPreviewTest, FilesWithoutPreview) {
  Tiff bare;
  bare.add_ifd({{shorts(256, {8}), shorts(257, {6}), ascii(271, "Zarvo\0"s)}});
  // Three ways to have no preview: a valid TIFF with no JPEG, 300 bytes no format recognises, and
  // an empty file that cannot be read at all.
  const struct {
    const char* file;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"bare.dng", bare.bytes(), "Format error decoding camera raw: the file holds no embedded JPEG preview"},
      {"noise.arw", Bytes(300, 0x5A),
       "Format error decoding camera raw: The file contains data of an unknown image type"},
      {"empty.cr3", Bytes{}, "Format error decoding camera raw: Failed to read input data"},
  };
  for (const auto& c : cases) {
    auto preview = read_raw_preview(write(c.file, c.bytes));
    ASSERT_FALSE(preview.ok()) << c.file;
    EXPECT_EQ(preview.error(), c.message) << c.file;
  }
  // A missing file fails before any decoding, so its error is the system's message without the
  // camera raw prefix.
  auto missing = read_raw_preview(dir_ / "missing.raf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// A preview whose claimed length the (sparse) file does hold but the picture limit does not is
// refused from its length, before Exiv2 copies 2 GB; one claiming more than the file is skipped.
TEST_F(RawPreviewTest, APreviewClaimingMoreThanTheLimitIsNotRead) {
  const Bytes thumbnail = make_jpeg(16, 12, 40);
  Bytes nef = nef_like(thumbnail, {});
  const std::uint32_t claimed = 2'000'000'000;
  const std::uint8_t entry[] = {0x02, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};  // tag 514, LONG, one value
  // The search finds the 12-byte IFD entry for tag 514 (little-endian tag, type LONG, count 1);
  // its 4-byte value field starts 8 bytes in.
  const auto at = std::search(nef.begin(), nef.end(), std::begin(entry), std::end(entry));
  ASSERT_NE(at, nef.end());
  // Stores the claimed length in that value field, least significant byte first.
  for (int i = 0; i < 4; ++i) at[8 + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
  const fs::path path = write("claims-2-gb.nef", nef);
  // The file is stretched past the claimed length by 1 MiB, so the claim fits inside the file and
  // only the memory limit can refuse it.
  fs::resize_file(path, std::uintmax_t{claimed} + (1 << 20));
  auto preview = read_raw_preview(path);
  ASSERT_FALSE(preview.ok());
  // 2,000,000,000 bytes is about 1907.3 MiB (divided by 1,048,576), reported as 1908, so the
  // figure is rounded up.
  EXPECT_EQ(preview.error(),
            "Memory limit exceeded: the embedded preview needs 1908 MiB, more than the 512 MiB limit");
}

}  // namespace
}  // namespace zarvo
