// The proxy and the export show a photo the way its orientation tag says it was framed; the hash,
// the EXIF summary's size and the plan's figures follow from the stored pixels; the export carries
// the source's colour profile and EXIF and nothing else.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/mux.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/compute_phash.hpp"
#include "commands/extract_exif.hpp"
#include "commands/generate_webp.hpp"
#include "commands/image/decode.hpp"
#include "commands/image/display_copy.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/render_jpeg_export.hpp"
#include "unit/commands/image_fixtures.hpp"
#include "unit/commands/profile_fixtures.hpp"

namespace zarvo {
namespace {

using namespace fixtures;
using Rgb = std::array<int, 3>;

// Pure primaries and white: any two of them differ by 255 in at least one channel, so the margin
// of 48 in expect_quarters still tells them apart after lossy coding and resampling.
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// The four quarters of a picture: top left, top right, bottom left, bottom right.
struct Quarters {
  // Every brace list in this file fills these fields in this order, including the results of
  // turned_clockwise and mirrored.
  Rgb top_left, top_right, bottom_left, bottom_right;
};

// A quarter turn clockwise carries bottom left to top left, top left to top right, bottom right to
// bottom left and top right to bottom right, so kStored {red, green, blue, white} becomes {blue,
// red, white, green}.
Quarters turned_clockwise(Quarters q) { return {q.bottom_left, q.top_left, q.bottom_right, q.top_right}; }
// Swaps left and right within each row, so kStored becomes {green, red, white, blue}.
Quarters mirrored(Quarters q) { return {q.top_right, q.top_left, q.bottom_right, q.bottom_left}; }

// The stored picture: 48 x 32, red, green / blue, white.
constexpr std::uint32_t kWidth = 48, kHeight = 32;
// Each quarter is 24 x 16. Width and height differ, so a quarter turn shows up as swapped sides.
constexpr Quarters kStored{kRed, kGreen, kBlue, kWhite};

// The fixture generator is handed each pixel's x, y and channel. Any channel beyond the third gets
// 255, so a four-channel request yields opaque alpha.
std::vector<std::uint8_t> stored_pixels(int channels = 3) {
  return make_pixels(kWidth, kHeight, channels, [](std::uint32_t x, std::uint32_t y, int c) {
    const Quarters& q = kStored;
    // Picks the quarter by comparing with the half sizes 24 and 16. Pixel (30, 5) lies in the top
    // right and comes out green; pixel (10, 20) lies in the bottom left and comes out blue.
    const Rgb& colour = y < kHeight / 2 ? (x < kWidth / 2 ? q.top_left : q.top_right)
                                        : (x < kWidth / 2 ? q.bottom_left : q.bottom_right);
    return c < 3 ? colour[c] : 255;
  });
}

// What the photographer saw, for each tag: the stored quarters turned and mirrored as the EXIF
// standard describes the tag (6: the stored picture must be turned a quarter clockwise).
Quarters seen_with(int tag) {
  // Compositions read inside out, with the innermost call applied first. Tag 8 is three clockwise
  // turns, the same as one turn counter-clockwise. Tags 0, 9 and anything else fall to the default
  // and give the stored picture unchanged.
  const Quarters q = kStored;
  switch (tag) {
    case 2:
      return mirrored(q);
    case 3:
      return turned_clockwise(turned_clockwise(q));
    case 4:
      return mirrored(turned_clockwise(turned_clockwise(q)));
    case 5:
      return mirrored(turned_clockwise(q));
    case 6:
      return turned_clockwise(q);
    case 7:
      return turned_clockwise(mirrored(q));
    case 8:
      return turned_clockwise(turned_clockwise(turned_clockwise(q)));
    default:
      return q;
  }
}

// How the directories after the first are damaged; the first stays intact in every case.
enum class LaterDamage { none, thumbnail_loops, thumbnail_cut_off, exif_out_of_bounds };

// A little-endian TIFF structure whose first directory holds Orientation (274) as one value,
// followed by the damage named.
std::string orientation_exif(std::uint32_t value, std::uint16_t type = 3,
                             LaterDamage damage = LaterDamage::none) {
  // II marks little-endian order, 42 is the TIFF magic number, and 8 is the offset of the first
  // directory, which starts right after the eight header bytes.
  std::string tiff = "II";
  // Appends the low `bytes` bytes of v, least significant first, as the II byte order requires.
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) tiff += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const bool exif = damage == LaterDamage::exif_out_of_bounds;
  put(42, 2);
  put(8, 4);
  // The first directory has two entries when the Exif pointer follows the orientation entry, and
  // one otherwise.
  put(exif ? 2 : 1, 2);
  // A twelve-byte entry: tag, field type (3 SHORT, 4 LONG, 2 ASCII in TIFF terms), value count,
  // then the value itself, stored inline because it fits in four bytes.
  put(274, 2);
  put(type, 2);
  put(type == 2 ? 2 : 1, 4);  // an ASCII value is one character and its NUL
  // A SHORT reads the first two of these four little-endian bytes, so the number put here reads
  // back unchanged as either SHORT or LONG.
  put(value, 4);
  if (exif) {  // the Exif directory's pointer leads far past the end
    // The Exif pointer entry: tag 34665, type LONG, count one. Its offset lies far beyond the
    // whole structure, which is only 38 bytes with the next-directory field.
    put(34665, 2);
    put(4, 2);
    put(1, 4);
    put(0x00FFFFF0, 4);
  }
  switch (damage) {
    case LaterDamage::thumbnail_loops:  // the next directory is the first again
      // Offset 8 is the first directory's own start. A reader that follows the chain without
      // remembering visited offsets never reaches an end.
      put(8, 4);
      break;
    case LaterDamage::thumbnail_cut_off:  // a directory of 40 entries of which two bytes remain
      // At this point the string holds 22 bytes, so 26 is written, the offset right after this
      // field. Forty entries would need 480 bytes.
      put(static_cast<std::uint32_t>(tiff.size() + 4), 4);
      put(40, 2);
      put(256, 2);
      break;
    default:
      // A zero next-directory offset ends the chain, giving a 26-byte structure when nothing is
      // damaged.
      put(0, 4);
  }
  return tiff;
}

// A 4:4:4 JPEG at quality 95 with, right after its header, an Exif block and an ICC profile when
// given, and a comment.
std::string jpeg_with(const std::vector<std::uint8_t>& rgb, const std::string& exif,
                      const std::string& icc = {}) {
  // The fixture encoder gets 3 channels, quality 95 and a callback. The markers the callback
  // writes follow the header the library emits, in the order of the calls below.
  return encode_jpeg(kWidth, kHeight, 3, rgb.data(), 95, false, [&](jpeg_compress_struct& cinfo) {
    if (!exif.empty()) {
      // The APP1 payload starts with Exif and two NULs. The explicit length keeps both NULs, where
      // construction from a bare literal would stop at the first.
      const std::string app1 = std::string("Exif\0\0", 6) + exif;
      jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                        static_cast<unsigned>(app1.size()));
    }
    // jpeg_write_icc_profile splits a long profile over as many numbered APP2 markers as it needs.
    if (!icc.empty())
      jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(icc.data()),
                             static_cast<unsigned>(icc.size()));
    // A comment marker the export must drop. The profile test accepts at most APP1 among the
    // non-profile markers it saves.
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>("shot by a test"), 14);
  });
}

// The PNG with an eXIf chunk right after its header chunk.
std::string png_with_exif(const fs::path& plain, const std::string& exif) {
  // Splices the chunk in after the 8-byte PNG signature and the 25-byte header chunk (4 length, 4
  // type, 13 data, 4 CRC), ahead of every image data chunk.
  const std::string png = read_file(plain);
  constexpr std::size_t kAfterHeader = 8 + 25;
  return png.substr(0, kAfterHeader) + png_chunk("eXIf", exif) + png.substr(kAfterHeader);
}

std::string webp_with_exif(const fs::path& plain, const std::string& exif) {
  const std::string webp = read_file(plain);
  WebPData image{reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()};
  // With copy_data 1 the mux keeps its own copies of the image and the chunk. The assembled buffer
  // is copied into the returned string, then it and the mux are released.
  WebPMux* mux = WebPMuxCreate(&image, 1);
  WebPData chunk{reinterpret_cast<const std::uint8_t*>(exif.data()), exif.size()};
  WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
  WebPData assembled{};
  WebPMuxAssemble(mux, &assembled);
  std::string out(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

// An 8-bit TIFF with the orientation tag (0: none): RGB, or CMYK ink, which libtiff's own RGBA
// reader decodes (the reader that would turn the picture by itself if asked).
void write_tagged_tiff(const fs::path& path, std::uint16_t orientation, bool cmyk) {
  // RGB samples are copied as they are. CMYK ink is 255 minus each channel with no black, so red
  // (255, 0, 0) becomes (0, 255, 255, 0).
  const std::vector<std::uint8_t> rgb = stored_pixels();
  std::vector<std::uint8_t> samples;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    if (!cmyk) {
      samples.insert(samples.end(), {rgb[i], rgb[i + 1], rgb[i + 2]});
      continue;
    }
    samples.insert(samples.end(),
                   {static_cast<std::uint8_t>(255 - rgb[i]), static_cast<std::uint8_t>(255 - rgb[i + 1]),
                    static_cast<std::uint8_t>(255 - rgb[i + 2]), 0});
  }
  const int channels = cmyk ? 4 : 3;
  // Eight rows per strip gives four strips for 32 rows. The orientation field is written only when
  // nonzero, so 0 produces a file with no orientation at all.
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
  if (orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
  // Row y starts y × 48 × channels bytes in: 144 bytes per row for RGB and 192 for CMYK.
  for (std::uint32_t y = 0; y < kHeight; ++y)
    TIFFWriteScanline(tiff, samples.data() + std::size_t{y} * kWidth * channels, y, 0);
  TIFFClose(tiff);
}

// A decoded picture with interleaved channels. An empty pixel vector means decoding failed, which
// expect_quarters turns into a failed assertion.
struct Picture {
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;

  Rgb at(std::uint32_t x, std::uint32_t y) const {
    // The offset is (y × width + x) × channels. Only the first three channels are read, so alpha
    // or a fourth channel is ignored.
    const std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * channels;
    return {p[0], p[1], p[2]};
  }
  Quarters quarters() const {
    // Samples the centre of each quarter, away from the borders where coding and resampling mix
    // colours. At 48 x 32 these points are (12, 8), (36, 8), (12, 24) and (36, 24).
    return {at(width / 4, height / 4), at(width * 3 / 4, height / 4), at(width / 4, height * 3 / 4),
            at(width * 3 / 4, height * 3 / 4)};
  }
};

Picture decode_webp(const std::string& path) {
  const std::string bytes = read_file(path);
  Picture picture;
  int width = 0, height = 0;
  // Decodes to RGBA whatever the source's channels are. A null result leaves the picture empty;
  // otherwise the pixels are copied and the library buffer is freed with WebPFree.
  std::uint8_t* rgba =
      WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height);
  if (rgba == nullptr) return picture;
  picture = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 4,
             std::vector<std::uint8_t>(rgba, rgba + std::size_t(width) * height * 4)};
  WebPFree(rgba);
  return picture;
}

Picture decode_jpeg(const std::string& path) {
  Picture picture;
  // Reads back through the program's own open_image reader. A failed open yields an empty picture,
  // and a failed row read clears the pixels.
  auto reader = open_image(fs::path(path));
  if (!reader) return picture;
  const PixelLayout& layout = (*reader)->layout();
  picture = {layout.width, layout.height, static_cast<int>(layout.channels),
             std::vector<std::uint8_t>(layout.frame_bytes())};
  if (!(*reader)->read_rows(picture.pixels.data(), layout.height)) picture.pixels.clear();
  return picture;
}

// Colours through lossy coding: each channel within a wide margin of what was drawn.
void expect_quarters(const Picture& picture, const Quarters& expected, const std::string& what) {
  // ASSERT returns only from this helper, so the caller's loop carries on with its next case.
  ASSERT_FALSE(picture.pixels.empty()) << what;
  const Quarters got = picture.quarters();
  const auto same = [](const Rgb& a, const Rgb& b) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(a[c] - b[c]) > 48) return false;
    return true;
  };
  EXPECT_TRUE(same(got.top_left, expected.top_left)) << what << ": top left";
  EXPECT_TRUE(same(got.top_right, expected.top_right)) << what << ": top right";
  EXPECT_TRUE(same(got.bottom_left, expected.bottom_left)) << what << ": bottom left";
  EXPECT_TRUE(same(got.bottom_right, expected.bottom_right)) << what << ": bottom right";
}

// Every adjustment is zero, white balance is as shot and the curve is empty, so the export differs
// from its source only by orientation and coding.
const std::string kNeutralParams =
    R"({"treatment":"color","exposure":0,"contrast":0,"highlights":0,"shadows":0,"whites":0,"blacks":0,)"
    R"("texture":0,"clarity":0,"dehaze":0,"vibrance":0,"saturation":0,)"
    R"("whiteBalance":{"mode":"as_shot","temp":6500,"tint":0},"toneCurve":{"composite":[]},)"
    R"("hsl":{"hue":{"red":0,"orange":0,"yellow":0,"green":0,"aqua":0,"blue":0,"purple":0,"magenta":0},)"
    R"("saturation":{"red":0,"orange":0,"yellow":0,"green":0,"aqua":0,"blue":0,"purple":0,"magenta":0},)"
    R"("luminance":{"red":0,"orange":0,"yellow":0,"green":0,"aqua":0,"blue":0,"purple":0,"magenta":0}}})";

// The proxy of `source`, at full size and reduced to half (the resampled path), and checks both.
void expect_upright_proxy(const fs::path& source, const Quarters& seen, bool sides_swapped,
                          const std::string& what) {
  // Edge 1080 exceeds both sides, so the proxy keeps full size. Edge 24 is half the longer stored
  // side, so the proxy is halved and goes through resampling.
  for (const std::uint32_t edge : {1080u, kWidth / 2}) {
    auto proxy = generate_webp(source.native(), edge, 90);
    ASSERT_TRUE(proxy.ok()) << what << ": " << proxy.error();
    // Tag 6 at edge 24 swaps and halves the sides: width 32 / 2 = 16, height 48 / 2 = 24.
    const std::uint32_t scale = edge < kWidth ? 2 : 1;
    const std::uint32_t width = (sides_swapped ? kHeight : kWidth) / scale;
    const std::uint32_t height = (sides_swapped ? kWidth : kHeight) / scale;
    EXPECT_EQ(proxy->width, width) << what << " at edge " << edge;
    EXPECT_EQ(proxy->height, height) << what << " at edge " << edge;
    // Checks both the reported size and the decoded file, so a reported size that disagrees with
    // the written frame fails.
    const Picture picture = decode_webp(proxy->path);
    EXPECT_EQ(picture.width, width) << what;
    EXPECT_EQ(picture.height, height) << what;
    expect_quarters(picture, seen, what + " proxy at edge " + std::to_string(edge));
  }
}

TEST(UprightOutputsTest, ProxyAndExportStandAsTheOrientationTagSays) {
  struct Case {
    std::string exif;
    int seen_as;  // the tag whose picture the photographer saw; 1 is as stored
    std::string what;
  };
  // Tags 1 to 8 each expect their own view. The malformed cases below expect the stored view.
  std::vector<Case> cases;
  for (int tag = 1; tag <= 8; ++tag)
    cases.push_back({orientation_exif(tag), tag, "tag " + std::to_string(tag)});
  // Fallback cases: no EXIF at all, the values 0 and 9 outside 1 to 8, an ASCII-typed value, and a
  // structure cut to 12 bytes. The cut keeps the header, the entry count and the tag number but
  // loses the type and the value.
  cases.push_back({"", 1, "no EXIF"});
  cases.push_back({orientation_exif(0), 1, "tag 0"});
  cases.push_back({orientation_exif(9), 1, "tag 9"});
  cases.push_back({orientation_exif('6', 2), 1, "the tag as text"});
  cases.push_back({orientation_exif(6).substr(0, 12), 1, "a directory cut short"});
  // Damage after an intact first directory leaves its orientation standing.
  cases.push_back(
      {orientation_exif(6, 3, LaterDamage::thumbnail_loops), 6, "a thumbnail directory that loops"});
  cases.push_back(
      {orientation_exif(6, 3, LaterDamage::thumbnail_cut_off), 6, "a thumbnail directory cut off"});
  cases.push_back(
      {orientation_exif(6, 3, LaterDamage::exif_out_of_bounds), 6, "an Exif directory past the end"});
  // Type 4 stores 8 as a LONG and is followed by a looping next pointer; the expected view is that
  // of tag 8.
  cases.push_back({orientation_exif(8, 4, LaterDamage::thumbnail_loops), 8, "a LONG tag before a loop"});

  TempDir dir("upright");
  const std::vector<std::uint8_t> rgb = stored_pixels();
  for (const Case& c : cases) {
    // One path serves every case; each write replaces the previous file.
    const fs::path source = dir / "IMG_0042.jpg";
    write_bytes(source, jpeg_with(rgb, c.exif));
    // Tags 5 to 8 include a quarter turn and swap width and height; tags 1 to 4 keep them.
    const bool swapped = c.seen_as >= 5;
    expect_upright_proxy(source, seen_with(c.seen_as), swapped, c.what);

    // The export is held to the same view and the same swapped sizes as the proxy.
    auto exported = render_jpeg_export(source.native(), kNeutralParams);
    ASSERT_TRUE(exported.ok()) << c.what << ": " << exported.error();
    EXPECT_EQ(exported->width, swapped ? kHeight : kWidth) << c.what;
    EXPECT_EQ(exported->height, swapped ? kWidth : kHeight) << c.what;
    const Picture picture = decode_jpeg(exported->path);
    EXPECT_EQ(picture.width, exported->width) << c.what;
    EXPECT_EQ(picture.height, exported->height) << c.what;
    expect_quarters(picture, seen_with(c.seen_as), c.what + " export");
  }
}

// The same tag 6 reaches the reader through three containers: a PNG eXIf chunk, a WebP EXIF chunk
// and the TIFF's own orientation field. The upside-down CMYK file checks that tag 3 keeps the
// stored sides.
TEST(UprightOutputsTest, PngWebpAndTiffSourcesFollowTheirTagToo) {
  TempDir dir("upright");
  const std::vector<std::uint8_t> rgb = stored_pixels();
  const std::string exif = orientation_exif(6);
  write_png(dir / "plain.png", kWidth, kHeight, 3, 8, rgb.data());
  write_bytes(dir / "tagged.png", png_with_exif(dir / "plain.png", exif));
  write_webp_lossless(dir / "plain.webp", kWidth, kHeight, 3, rgb);
  write_bytes(dir / "tagged.webp", webp_with_exif(dir / "plain.webp", exif));
  write_tagged_tiff(dir / "tagged.tif", 6, false);
  write_tagged_tiff(dir / "cmyk.tif", 6, true);
  write_tagged_tiff(dir / "cmyk-upside-down.tif", 3, true);

  expect_upright_proxy(dir / "tagged.png", seen_with(6), true, "PNG with eXIf");
  expect_upright_proxy(dir / "tagged.webp", seen_with(6), true, "WebP with EXIF");
  expect_upright_proxy(dir / "tagged.tif", seen_with(6), true, "RGB TIFF");
  expect_upright_proxy(dir / "cmyk.tif", seen_with(6), true, "CMYK TIFF");
  expect_upright_proxy(dir / "cmyk-upside-down.tif", seen_with(3), false, "CMYK TIFF upside down");
}

// Each pair sets a file without orientation against the same pixels tagged 6 or 3. Hash and
// summary size must match, so both describe the stored 48 x 32 frame rather than the upright one.
TEST(UprightOutputsTest, HashAndSummarySizeStayThoseOfTheStoredPixels) {
  TempDir dir("upright");
  const std::vector<std::uint8_t> rgb = stored_pixels();
  write_bytes(dir / "plain.jpg", jpeg_with(rgb, ""));
  write_bytes(dir / "turned.jpg", jpeg_with(rgb, orientation_exif(6)));
  // Orientation 0 writes no tag, which makes this the plain TIFF.
  write_tagged_tiff(dir / "plain.tif", 0, true);
  write_tagged_tiff(dir / "turned.tif", 6, true);
  write_tagged_tiff(dir / "upside-down.tif", 3, true);
  const std::pair<std::string, std::string> pairs[] = {
      {"plain.jpg", "turned.jpg"}, {"plain.tif", "turned.tif"}, {"plain.tif", "upside-down.tif"}};
  for (const auto& [plain, tagged] : pairs) {
    auto plain_hash = compute_phash((dir / plain).native());
    auto tagged_hash = compute_phash((dir / tagged).native());
    ASSERT_TRUE(plain_hash.ok() && tagged_hash.ok()) << tagged;
    EXPECT_EQ(tagged_hash->perceptual_hash, plain_hash->perceptual_hash) << tagged;
    auto summary = extract_exif((dir / tagged).native());
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->width, kWidth) << tagged;
    EXPECT_EQ(summary->height, kHeight) << tagged;
  }
}

// The APP2 colour profile, the application markers and the comments of a JPEG file.
struct JpegMarkers {
  std::string icc;
  // Marker codes in file order; APP0 and APP2 are never listed.
  std::vector<int> others;
};

// Asks libjpeg to keep APP1 to APP15 and comments whole (0xFFFF is the largest segment), then
// reads only the header. APP0 is never saved, so the JFIF header cannot appear in the list.
JpegMarkers read_markers(const std::string& path) {
  JpegMarkers found;
  const std::string bytes = read_file(path);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  for (int m = 1; m < 16; ++m) jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  JOCTET* icc = nullptr;
  unsigned int length = 0;
  // Joins the numbered APP2 pieces in order into one buffer, which the caller must free. False
  // leaves icc empty, as a file without a profile expects.
  if (jpeg_read_icc_profile(&cinfo, &icc, &length)) {
    found.icc.assign(reinterpret_cast<char*>(icc), length);
    std::free(icc);
  }
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next)
    if (m->marker != JPEG_APP0 + 2) found.others.push_back(m->marker);
  jpeg_destroy_decompress(&cinfo);
  return found;
}

TEST(UprightOutputsTest, AnExportKeepsTheColourProfileByteForByteAndOnlyItsExifBeside) {
  TempDir dir("upright");
  const std::vector<std::uint8_t> rgb = stored_pixels();
  // Longer than one marker holds, so the profile is split and must be joined in order.
  const Profile long_table = tabulated_srgb_profile(20'000, true);
  const std::string profile(long_table.begin(), long_table.end());
  // 65519 bytes is the most one APP2 marker carries: 65533 payload bytes after the length field,
  // minus the 14-byte identifier and sequence header.
  ASSERT_GT(profile.size(), 65'519u);
  const Profile adobe_bytes = adobe_rgb_profile();
  const std::string adobe(adobe_bytes.begin(), adobe_bytes.end());
  // The same profile bytes relabelled with a CMYK data space, while the JPEG's samples stay RGB.
  const Profile cmyk_bytes = with_data_space(adobe_bytes, "CMYK");
  const std::string cmyk_profile(cmyk_bytes.begin(), cmyk_bytes.end());
  const struct {
    std::string name;
    std::string exif;
    std::string icc;
    std::string exported_icc;
  } cases[] = {
      {"profiled.jpg", orientation_exif(6), profile, profile},
      {"upright.jpg", "", adobe, adobe},
      {"plain.jpg", orientation_exif(3), "", ""},
      // The export's samples are RGB; a profile of other data would mislead every reader.
      {"cmyk-profile.jpg", "", cmyk_profile, ""},
  };
  for (const auto& c : cases) {
    write_bytes(dir / c.name, jpeg_with(rgb, c.exif, c.icc));
    // Checks the fixture first, so a profile missing later can only be the export's doing.
    ASSERT_EQ(read_markers((dir / c.name).native()).icc, c.icc) << "the fixture itself, " << c.name;
    auto exported = render_jpeg_export((dir / c.name).native(), kNeutralParams);
    ASSERT_TRUE(exported.ok()) << exported.error();
    const JpegMarkers markers = read_markers(exported->path);
    // EXPECT_TRUE over == prints only the size on failure instead of the whole profile.
    EXPECT_TRUE(markers.icc == c.exported_icc) << c.name << ": profile of " << markers.icc.size() << " bytes";
    // Only APP1 may survive beside the profile, and only when the source had EXIF; the source's
    // comment marker must be gone.
    EXPECT_EQ(markers.others, c.exif.empty() ? std::vector<int>{} : std::vector<int>{JPEG_APP0 + 1})
        << c.name;
    // The results card shows the export through a display-size copy, which keeps its colours.
    auto opened = SourceFile::open(exported->path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    // A display copy of the export at edge 8, a quarter of the height. The result and its optional
    // value must both be present.
    auto copy = display_copy_jpeg(*opened, kHeight / 4);
    ASSERT_TRUE(copy.ok() && copy->has_value()) << c.name;
    write_bytes(dir / ("copy-" + c.name), **copy);
    EXPECT_TRUE(read_markers((dir / ("copy-" + c.name)).native()).icc == c.exported_icc)
        << "copy of " << c.name;
  }
}

// Each source's profile does not fit its pixels: an RGB profile on CMYK samples, a header claiming
// 100,000,000 bytes, a device link and an output-class profile. Neither the export nor the display
// copy may carry it.
TEST(UprightOutputsTest, AnExportAndItsCopyCarryNoProfileThatMisdescribesTheirPixels) {
  TempDir dir("upright");
  const std::vector<std::uint8_t> rgb = stored_pixels();
  const Profile adobe = adobe_rgb_profile();
  const auto as_text = [](const Profile& bytes) { return std::string(bytes.begin(), bytes.end()); };
  const struct {
    std::string name;
    std::string jpeg;
  } sources[] = {
      {"rgb-profile-on-cmyk.jpg", cmyk_jpeg_with(adobe)},
      {"lying-header.jpg", jpeg_with(rgb, "", as_text(with_declared_size(adobe, 100'000'000)))},
      {"device-link.jpg", jpeg_with(rgb, "", as_text(device_link_profile()))},
      {"output-class.jpg", jpeg_with(rgb, "", as_text(with_class(adobe, "prtr")))},
  };
  for (const auto& source : sources) {
    write_bytes(dir / source.name, source.jpeg);
    // Confirms the fixture embedded the profile, so its absence afterwards is the command's doing.
    ASSERT_FALSE(read_markers((dir / source.name).native()).icc.empty())
        << "the fixture itself, " << source.name;
    auto exported = render_jpeg_export((dir / source.name).native(), kNeutralParams);
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_TRUE(read_markers(exported->path).icc.empty()) << source.name;
    // Here the display copy is made from the source, not from the export, at edge 4.
    auto opened = SourceFile::open(dir / source.name);
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto copy = display_copy_jpeg(*opened, 4);
    ASSERT_TRUE(copy.ok() && copy->has_value()) << source.name;
    write_bytes(dir / ("copy-" + source.name), **copy);
    EXPECT_TRUE(read_markers((dir / ("copy-" + source.name)).native()).icc.empty())
        << "copy of " << source.name;
  }
}

TEST(UprightOutputsTest, ATurnedExportIsPlannedWithItsUprightFrame) {
  TempDir dir("upright");
  const std::vector<std::uint8_t> rgb = stored_pixels();
  write_bytes(dir / "plain.jpg", jpeg_with(rgb, orientation_exif(1)));
  write_bytes(dir / "turned.jpg", jpeg_with(rgb, orientation_exif(8)));
  // The turned plan must exceed the plain one by at least one RGB frame, 48 × 32 × 3 = 4,608
  // bytes, for the upright copy held beside the stored one.
  const std::uint64_t plain = plan_render_jpeg_export((dir / "plain.jpg").native(), kNeutralParams).memory;
  const std::uint64_t turned = plan_render_jpeg_export((dir / "turned.jpg").native(), kNeutralParams).memory;
  EXPECT_GE(turned, plain + std::uint64_t{kWidth} * kHeight * 3);
  // A turned proxy's copy as stored is let go before the encoder starts: the proxy's planned
  // bytes hold both, so its plan is the same.
  EXPECT_EQ(plan_generate_webp((dir / "turned.jpg").native(), 1080, 62).memory,
            plan_generate_webp((dir / "plain.jpg").native(), 1080, 62).memory);
}

}  // namespace
}  // namespace zarvo
