// Camera raw files reach the proxy and hash commands through their embedded JPEG preview: each raw
// layout must give exactly what the same JPEG gives as a .jpg file.

#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/compute_phash.hpp"
#include "commands/extract_exif.hpp"
#include "commands/generate_webp.hpp"
#include "commands/image/decode.hpp"
#include "commands/write_xmp.hpp"
#include "unit/commands/exif_fixtures.hpp"
#include "unit/temp_dir.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace zarvo::fixtures;

// A parameter set in its positional form, every adjustment at zero.
const std::string kNeutralParams = R"(["color",0,0,0,0,0,0,0,0,0,0,0,["as_shot",0,0],{"composite":[]},)"
                                   R"([[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";

// Fixture shared by the tests below: raw files and reference JPEGs go into one temporary
// directory, so the proxy and sidecar paths the commands derive from each input can be compared
// with paths built from dir_.
class RawDecodeTest : public ::testing::Test {
 protected:
  // Writing a name that already exists overwrites it, and the returned path is what the commands
  // under test receive.
  fs::path write(const std::string& name, const Bytes& bytes) {
    write_file(dir_ / name, bytes);
    return dir_ / name;
  }
  fixtures::TempDir dir_{"raw-decode"};
};

TEST_F(RawDecodeTest, ProxyAndHashOfEveryRawKindMatchTheirPreview) {
  // The thumbnail is smaller than the preview (24x16 against 96x64), so any layout that carries
  // both must pick the preview for the results to match the reference.
  const Bytes preview = make_jpeg(96, 64, 0, true);
  const Bytes thumbnail = make_jpeg(24, 16, 30);
  const fs::path reference = write("reference.jpg", preview);
  // The expected proxy and hash come from the same preview read as a plain .jpg, so each raw
  // layout is judged only on finding that JPEG.
  auto expected_proxy = generate_webp(reference.string(), 48, 62);
  auto expected_hash = compute_phash(reference.string());
  ASSERT_TRUE(expected_proxy.ok()) << expected_proxy.error();
  ASSERT_TRUE(expected_hash.ok()) << expected_hash.error();

  const std::pair<const char*, Bytes> raws[] = {
      {"camera.dng", dng_like(preview, 96, 64)},
      {"camera.NEF", nef_like(thumbnail, preview)},
      {"camera.arw", nef_like(thumbnail, preview)},
      {"camera.cr3", cr3_like({}, {}, preview, 96, 64)},
      // A Fujifilm camera always writes its EXIF into the embedded JPEG.
      {"camera.raf", raf_like(jpeg_with_exif(preview, exif_block({ascii(271, "FUJIFILM\0"s)}, {}).bytes()))},
      {"camera.CR2", raw_like(RawKind::cr2, thumbnail, preview)},
      {"camera.orf", raw_like(RawKind::orf, thumbnail, preview)},
      {"camera.rw2", raw_like(RawKind::rw2, thumbnail, preview)},
      {"camera.pef", raw_like(RawKind::pef, thumbnail, preview)},
      {"camera.srw", raw_like(RawKind::srw, thumbnail, preview)},
      {"camera.nrw", raw_like(RawKind::nrw, thumbnail, preview)},
  };
  // Every raw in the table has the stem "camera", so each pass writes the same camera.proxy.webp
  // and camera.xmp; the proxy is overwritten, and the sidecar is removed at the end of each pass.
  for (const auto& [name, bytes] : raws) {
    SCOPED_TRACE(name);
    const fs::path raw = write(name, bytes);
    // Prepared as the page prepares it: the proxy from the preview, the hash, then the sidecar.
    auto proxy = generate_webp(raw.string(), 48, 62);
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    // The proxy path drops the raw extension, so NEF, arw and the rest all give camera.proxy.webp.
    EXPECT_EQ(proxy->path, (dir_ / "camera.proxy.webp").string());
    // The 96x64 preview fitted to 48 wide gives 48x32, because the scale is 48 / 96 = 0.5 and 64 *
    // 0.5 = 32.
    EXPECT_EQ(proxy->width, 48u);
    EXPECT_EQ(proxy->height, 32u);
    EXPECT_EQ(proxy->analysis.average_luminance, expected_proxy->analysis.average_luminance);
    EXPECT_EQ(proxy->analysis.contrast, expected_proxy->analysis.contrast);
    auto hash = compute_phash(raw.string());
    ASSERT_TRUE(hash.ok()) << hash.error();
    EXPECT_EQ(hash->perceptual_hash, expected_hash->perceptual_hash);
    // The size probe still treats raw files as undecodable, so the EXIF size comes from the tags.
    EXPECT_FALSE(probe_image_size(raw).ok());
    auto summary = extract_exif(raw.string());
    ASSERT_TRUE(summary.ok()) << summary.error();
    auto sidecar = write_xmp(raw.string(), kNeutralParams);
    ASSERT_TRUE(sidecar.ok()) << sidecar.error();
    // Removing the sidecar below means the next pass's exists check can only pass through its own
    // write.
    EXPECT_EQ(sidecar->xmp_path, (dir_ / "camera.xmp").string());
    EXPECT_TRUE(fs::exists(sidecar->xmp_path));
    fs::remove(sidecar->xmp_path);
  }
}

// EXIF orientation 6 turns the picture a quarter turn, so the 48x32 proxy of the reference becomes
// 32x48.
TEST_F(RawDecodeTest, ThePreviewStandsAsTheRawFilesOwnOrientationTagSays) {
  const Bytes preview = make_jpeg(96, 64, 0, true);
  const Bytes turned_exif = exif_block({shorts(274, {6})}, {}).bytes();
  const fs::path reference = write("reference.jpg", jpeg_with_exif(preview, turned_exif));
  auto expected = generate_webp(reference.string(), 48, 62);
  ASSERT_TRUE(expected.ok()) << expected.error();
  ASSERT_EQ(expected->width, 32u);
  ASSERT_EQ(expected->height, 48u);

  // The preview's own tag, where it has one, is not the raw file's.
  const Bytes upright_preview = jpeg_with_exif(preview, exif_block({shorts(274, {1})}, {}).bytes());
  // Each layout carries orientation 6 in a different place: the CR3 in its own metadata, the NEF
  // in its raw IFD with an upright tag 1 inside the preview, and the RAF only inside the embedded
  // JPEG.
  const std::pair<const char*, Bytes> raws[] = {
      {"camera.cr3", cr3_like({shorts(274, {6})}, {}, preview, 96, 64)},
      {"camera.nef", nef_like(make_jpeg(24, 16, 30), upright_preview, {shorts(274, {6})})},
      {"camera.raf", raf_like(jpeg_with_exif(preview, turned_exif))},
  };
  for (const auto& [name, bytes] : raws) {
    SCOPED_TRACE(name);
    auto proxy = generate_webp(write(name, bytes).string(), 48, 62);
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    EXPECT_EQ(proxy->width, expected->width);
    EXPECT_EQ(proxy->height, expected->height);
    EXPECT_EQ(proxy->analysis.average_luminance, expected->analysis.average_luminance);
    EXPECT_EQ(proxy->analysis.warmth, expected->analysis.warmth);
  }
}

// A raw with no embedded JPEG must fail both commands, each putting its own prefix and the path
// before the same decode detail.
TEST_F(RawDecodeTest, RawFileWithoutPreviewFailsWithTheDecodeMessage) {
  Tiff bare;
  // Only width and height tags, so the file parses as TIFF but offers nothing to decode.
  bare.add_ifd({{shorts(256, {8}), shorts(257, {6})}});
  const fs::path raw = write("bare.dng", bare.bytes());
  const std::string detail = "Format error decoding camera raw: the file holds no embedded JPEG preview";
  auto proxy = generate_webp(raw.string(), 1080, 62);
  ASSERT_FALSE(proxy.ok());
  EXPECT_EQ(proxy.error(), "Failed to decode image for proxy generation (" + raw.string() + "): " + detail);
  auto hash = compute_phash(raw.string());
  ASSERT_FALSE(hash.ok());
  EXPECT_EQ(hash.error(), "Failed to decode image for perceptual hashing (" + raw.string() + "): " + detail);
  // A failed decode leaves no partial proxy file behind.
  EXPECT_FALSE(fs::exists(dir_ / "bare.proxy.webp"));
}

}  // namespace
}  // namespace zarvo
