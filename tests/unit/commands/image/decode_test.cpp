/*
 * Tests the image decoders end to end by writing small pictures with each format's own library and
 * checking what the readers return. `open_image` and its in-memory and reduced variants return a
 * reader. The tests check the reader's `layout`, its rows from `read_rows`, its `icc_profile` and
 * its `stored_size` against the samples that were written. `probe_image_size` is checked beside
 * them as a header-only route to the dimensions. Shared helpers read frames in small batches,
 * collect open-or-read failure text, build JPEGs carrying chosen APP2 markers, and measure heap
 * growth. Hostile inputs check that limits apply before any pixels are decoded.
 */
#include "commands/image/decode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>

#include "commands/image/colour_profile.hpp"
#include "commands/platform/source_file.hpp"
#include "unit/commands/hostile_images.hpp"
#include "unit/commands/image_fixtures.hpp"
#include "unit/commands/profile_fixtures.hpp"

namespace zarvo {
namespace {

using namespace fixtures;

// Allocates one whole frame and fills it three rows at a time, writing each batch at `y *
// row_bytes`. A failed batch is recorded as a test failure, but the loop goes on, so the returned
// frame may hold unfilled rows.
std::vector<std::uint8_t> read_all_rows(ImageReader& reader) {
  std::vector<std::uint8_t> out(reader.layout().frame_bytes());
  // Odd batch sizes cross the strip and tile boundaries of the readers.
  for (std::uint32_t y = 0; y < reader.layout().height; y += 3) {
    // The last batch is shortened to the rows left; with a height of 11 the batches start at rows
    // 0, 3, 6 and 9, and the last one reads 2 rows.
    const std::uint32_t n = std::min<std::uint32_t>(3, reader.layout().height - y);
    Status status = reader.read_rows(out.data() + y * reader.layout().row_bytes(), n);
    EXPECT_TRUE(status.ok()) << status.error();
  }
  return out;
}

// Copies the samples' memory as it lies, so 16-bit and float expectations compare byte for byte
// with `read_rows`. The readers must therefore deliver samples in the host's byte order.
template <class T>
std::vector<std::uint8_t> as_bytes(const std::vector<T>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(T));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Both sides are odd, and a height of 11 is not a multiple of the batch size of 3 in
// `read_all_rows`, so a partial final batch is always exercised.
constexpr std::uint32_t kW = 13, kH = 11;

// One lossless format case: the file name whose extension picks the decoder, the channel count and
// sample type the layout must report, and the writer that yields the expected bytes.
struct LosslessCase {
  std::string name;
  std::uint32_t channels;
  SampleType sample;
  std::function<std::vector<std::uint8_t>(const fs::path&)> write;  // writes the file, returns its samples
};

// Each sample depends on x, y and channel, so swapped channels, rows or columns change the bytes;
// for example x=1, y=1, c=2 gives (19 + 7 + 120) % 256 = 146.
std::vector<std::uint8_t> pattern8(int channels) {
  return make_pixels(kW, kH, channels,
                     [](std::uint32_t x, std::uint32_t y, int c) { return (x * 19 + y * 7 + c * 60) % 256; });
}

std::vector<std::uint16_t> pattern16(int channels) {
  std::vector<std::uint16_t> samples(std::size_t{kW} * kH * channels);
  // The product is truncated to 16 bits, so both bytes vary across the image: i=0 gives 17, i=1
  // gives 4116, and i=16 gives 65601, which wraps to 65.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 4099 + 17);
  return samples;
}

// Value-parameterised over `LosslessCase`; each case runs `DeliversTheStoredLayoutAndSamples`
// once.
class LosslessDecodeTest : public ::testing::TestWithParam<LosslessCase> {};

// A lossless round trip must return exactly the written bytes. The probe must agree with the
// reader on the dimensions, since it reads only the header.
TEST_P(LosslessDecodeTest, DeliversTheStoredLayoutAndSamples) {
  TempDir dir;
  const fs::path path = dir / GetParam().name;
  const std::vector<std::uint8_t> expected = GetParam().write(path);
  auto reader = open_image(path);
  ASSERT_TRUE(reader.ok()) << reader.error();
  const PixelLayout& layout = (*reader)->layout();
  EXPECT_EQ(layout.width, kW);
  EXPECT_EQ(layout.height, kH);
  EXPECT_EQ(layout.channels, GetParam().channels);
  EXPECT_EQ(layout.sample, GetParam().sample);
  EXPECT_EQ(read_all_rows(**reader), expected);
  auto size = probe_image_size(path);
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(size->width, kW);
  EXPECT_EQ(size->height, kH);
}

// The cases cover upper-case extensions (`rgba.PNG`), 16-bit grey with alpha, interlaced PNG,
// 16-bit and float TIFF, and lossless WebP with and without alpha.
INSTANTIATE_TEST_SUITE_P(Formats, LosslessDecodeTest,
                         ::testing::Values(LosslessCase{"rgb.png", 3, SampleType::u8,
                                                        [](const fs::path& p) {
                                                          auto s = pattern8(3);
                                                          write_png(p, kW, kH, 3, 8, s.data());
                                                          return s;
                                                        }},
                                           LosslessCase{"rgba.PNG", 4, SampleType::u8,
                                                        [](const fs::path& p) {
                                                          auto s = pattern8(4);
                                                          write_png(p, kW, kH, 4, 8, s.data());
                                                          return s;
                                                        }},
                                           LosslessCase{"grey.png", 1, SampleType::u8,
                                                        [](const fs::path& p) {
                                                          auto s = pattern8(1);
                                                          write_png(p, kW, kH, 1, 8, s.data());
                                                          return s;
                                                        }},
                                           LosslessCase{"grey-alpha-16.png", 2, SampleType::u16,
                                                        [](const fs::path& p) {
                                                          auto s = pattern16(2);
                                                          write_png(p, kW, kH, 2, 16, s.data());
                                                          return as_bytes(s);
                                                        }},
                                           LosslessCase{"interlaced.png", 3, SampleType::u8,
                                                        [](const fs::path& p) {
                                                          auto s = pattern8(3);
                                                          write_png(p, kW, kH, 3, 8, s.data(), true);
                                                          return s;
                                                        }},
                                           LosslessCase{"rgb16.tif", 3, SampleType::u16,
                                                        [](const fs::path& p) {
                                                          auto s = pattern16(3);
                                                          write_tiff(p, kW, kH, 3, 16, false, s.data());
                                                          return as_bytes(s);
                                                        }},
                                           LosslessCase{"rgba.tiff", 4, SampleType::u8,
                                                        [](const fs::path& p) {
                                                          auto s = pattern8(4);
                                                          write_tiff(p, kW, kH, 4, 8, false, s.data(), kH);
                                                          return s;
                                                        }},
                                           LosslessCase{"float.tif", 1, SampleType::f32,
                                                        [](const fs::path& p) {
                                                          // Float samples run from 0 to 142/143, all within
                                                          // [0, 1).
                                                          std::vector<float> s(std::size_t{kW} * kH);
                                                          for (std::size_t i = 0; i < s.size(); ++i)
                                                            s[i] = static_cast<float>(i) /
                                                                   static_cast<float>(s.size());
                                                          write_tiff(p, kW, kH, 1, 32, true, s.data());
                                                          return as_bytes(s);
                                                        }},
                                           LosslessCase{"rgb.webp", 3, SampleType::u8,
                                                        [](const fs::path& p) {
                                                          auto s = pattern8(3);
                                                          write_webp_lossless(p, kW, kH, 3, s);
                                                          return s;
                                                        }},
                                           LosslessCase{"rgba.webp", 4, SampleType::u8,
                                                        [](const fs::path& p) {
                                                          auto s = pattern8(4);
                                                          // Every fourth byte is alpha and gets i % 200 + 1,
                                                          // so alpha stays in 1..200.
                                                          for (std::size_t i = 3; i < s.size(); i += 4)
                                                            s[i] = static_cast<std::uint8_t>(
                                                                i % 200 + 1);  // no fully transparent pixel
                                                          write_webp_lossless(p, kW, kH, 4, s);
                                                          return s;
                                                        }}),
                         [](const auto& param_info) {
                           // Test parameter names may hold only letters, digits and underscores,
                           // so `grey-alpha-16.png` becomes `grey_alpha_16_png`.
                           std::string name = param_info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Both the `.jfif` and upper-case `.JPG` extensions must reach the JPEG decoder. Colour values get
// a tolerance of 2 because JPEG is lossy, and the solid grey must come back exact.
TEST(DecodeTest, JpegKeepsGreyAndDecodesColourAsRgb) {
  TempDir dir;
  write_jpeg(dir / "grey.jfif", 16, 8, 1, solid(16, 8, {77}));
  write_jpeg(dir / "IMG_1.JPG", 16, 8, 3, solid(16, 8, {200, 100, 50}));
  auto grey = open_image(dir / "grey.jfif");
  ASSERT_TRUE(grey.ok()) << grey.error();
  EXPECT_EQ((*grey)->layout().channels, 1u);
  EXPECT_THAT(read_all_rows(**grey), ::testing::Each(77));
  auto colour = open_image(dir / "IMG_1.JPG");
  ASSERT_TRUE(colour.ok()) << colour.error();
  EXPECT_EQ((*colour)->layout().channels, 3u);
  const std::vector<std::uint8_t> rgb = read_all_rows(**colour);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    EXPECT_NEAR(rgb[i], 200, 2);
    EXPECT_NEAR(rgb[i + 1], 100, 2);
    EXPECT_NEAR(rgb[i + 2], 50, 2);
  }
}

// Decodes from a byte vector rather than a path; 9 x 5 RGB must give 135 bytes in all.
TEST(DecodeTest, JpegBytesInMemoryDecodeLikeAFile) {
  const std::vector<std::uint8_t> pixels = solid(9, 5, {10, 20, 30});
  const std::string jpeg = encode_jpeg(9, 5, 3, pixels.data());
  auto reader = open_jpeg_bytes(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
  ASSERT_TRUE(reader.ok()) << reader.error();
  EXPECT_EQ((*reader)->layout().width, 9u);
  EXPECT_EQ((*reader)->layout().height, 5u);
  EXPECT_EQ(read_all_rows(**reader).size(), 9u * 5 * 3);
}

// Each case's expected layout is the smallest m/8 scale whose shorter side reaches `short_side`.
// The shorter side of 480 scales as 60m. Requests of 1 and 60 give m=1 (80 x 60); 61 gives m=2
// (160 x 120); 300 gives m=5 (400 x 300). Requests of 479 and 5000 give full size, and 0 also
// gives full size. The tall picture at 100 gives m=2, or 120 x 160, with the sides swapped.
TEST(DecodeTest, AReducedJpegTakesTheSmallestScaleThatKeepsItsShorterSide) {
  TempDir dir;
  // 640 x 480: eighths give shorter sides of 60, 120, 180, ... 480.
  write_jpeg(dir / "wide.jpg", 640, 480, 3, solid(640, 480, {200, 100, 50}));
  write_jpeg(dir / "tall.jpg", 480, 640, 3, solid(480, 640, {200, 100, 50}));
  const struct {
    const char* name;
    std::uint32_t short_side;
    ImageSize layout;
  } cases[] = {
      {"wide.jpg", 1, {80, 60}},     {"wide.jpg", 60, {80, 60}},    {"wide.jpg", 61, {160, 120}},
      {"wide.jpg", 300, {400, 300}}, {"wide.jpg", 479, {640, 480}}, {"wide.jpg", 5000, {640, 480}},
      {"tall.jpg", 100, {120, 160}}, {"wide.jpg", 0, {640, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " at " << c.short_side);
    auto source = SourceFile::open(dir / c.name);
    ASSERT_TRUE(source.ok()) << source.error();
    auto reader = open_image_reduced(*source, c.short_side);
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ((*reader)->layout().width, c.layout.width);
    EXPECT_EQ((*reader)->layout().height, c.layout.height);
    const ImageSize stored = (*reader)->stored_size();
    // Whatever the scale, `stored_size` keeps reporting the full-size dimensions.
    EXPECT_EQ(std::min(stored.width, stored.height), 480u);
    const std::vector<std::uint8_t> rgb = read_all_rows(**reader);
    ASSERT_EQ(rgb.size(), std::size_t{c.layout.width} * c.layout.height * 3);
    // Dividing by 3 and multiplying back aligns the middle byte to the red sample of a pixel; for
    // 80 x 60 the frame has 14400 bytes, and 7200 is already aligned.
    EXPECT_NEAR(rgb[rgb.size() / 2 / 3 * 3], 200, 3);
  }
  // The limit counts the stored size: reduced or not, a bomb is refused before anything is decoded.
  const hostile::Bytes claims = hostile::jpeg_claiming(65500, 65500);
  write_bytes(dir / "bomb.jpg",
              std::string_view(reinterpret_cast<const char*>(claims.data()), claims.size()));
  auto bomb_source = SourceFile::open(dir / "bomb.jpg");
  ASSERT_TRUE(bomb_source.ok()) << bomb_source.error();
  auto bomb = open_image_reduced(*bomb_source, 256);
  ASSERT_FALSE(bomb.ok());
  EXPECT_THAT(bomb.error(), ::testing::StartsWith("Memory limit exceeded: the decoded picture needs"));
}

TEST(DecodeTest, AdobeCmykJpegBecomesRgb) {
  // Adobe stores CMYK inverted (255 is no ink): full cyan ink and no other ink is cyan.
  const std::vector<std::uint8_t> cyan = solid(8, 8, {0, 255, 255, 255});
  // Quality 100 keeps the compression error inside the tolerance of 2 checked below.
  const std::string jpeg = encode_jpeg(8, 8, 4, cyan.data(), 100);
  auto reader = open_jpeg_bytes(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
  ASSERT_TRUE(reader.ok()) << reader.error();
  EXPECT_EQ((*reader)->layout().channels, 3u);
  const std::vector<std::uint8_t> rgb = read_all_rows(**reader);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    EXPECT_NEAR(rgb[i], 0, 2);
    EXPECT_NEAR(rgb[i + 1], 255, 2);
    EXPECT_NEAR(rgb[i + 2], 255, 2);
  }
}

// Of the red and blue frames only the first is delivered, as 4-channel RGBA.
TEST(DecodeTest, AnAnimatedWebpGivesItsFirstFrame) {
  TempDir dir;
  write_animated_webp(dir / "anim.webp", 6, 4, {{255, 0, 0, 255}, {0, 0, 255, 255}});
  auto reader = open_image(dir / "anim.webp");
  ASSERT_TRUE(reader.ok()) << reader.error();
  EXPECT_EQ((*reader)->layout().channels, 4u);
  EXPECT_EQ(read_all_rows(**reader), solid(6, 4, {255, 0, 0, 255}));
}

// The expected canvas is all zero except for one red pixel at x=2, y=2, at byte offset (2 * 6 + 2)
// * 4 = 56.
TEST(DecodeTest, AnAnimationsFirstFrameLandsAtItsOffsetOnATransparentCanvas) {
  TempDir dir;
  const auto bytes = hostile::webp_animation_claiming(6, 4, 2, 2);
  write_bytes(dir / "corner.webp",
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  auto reader = open_image(dir / "corner.webp");
  ASSERT_TRUE(reader.ok()) << reader.error();
  std::vector<std::uint8_t> expected(6 * 4 * 4, 0);
  const std::uint8_t red[] = {255, 0, 0, 255};
  std::memcpy(expected.data() + (2 * 6 + 2) * 4, red, 4);
  EXPECT_EQ(read_all_rows(**reader), expected);
}

// The two PNGs are joined into one APNG; the reader must give the green default image, not the
// blue frame.
TEST(DecodeTest, AnApngGivesItsDefaultImage) {
  TempDir dir;
  const auto green = solid(5, 3, {0, 255, 0});
  const auto blue = solid(5, 3, {0, 0, 255});
  write_png(dir / "a.png", 5, 3, 3, 8, green.data());
  write_png(dir / "b.png", 5, 3, 3, 8, blue.data());
  write_bytes(dir / "anim.apng", make_apng(read_file(dir / "a.png"), read_file(dir / "b.png"), 5, 3));
  auto reader = open_image(dir / "anim.apng");
  ASSERT_TRUE(reader.ok()) << reader.error();
  EXPECT_EQ(read_all_rows(**reader), green);
}

// A decoder failure, either when the file is opened or when its rows are read.
std::string decode_error(const fs::path& path) {
  auto reader = open_image(path);
  if (!reader) return reader.error();
  std::vector<std::uint8_t> rows((*reader)->layout().frame_bytes());
  Status status = (*reader)->read_rows(rows.data(), (*reader)->layout().height);
  return status.ok() ? "decoded" : status.error();
}

// Every named file holds the same valid JPEG, so each outcome depends on the extension alone.
// `.txt` is judged by the last extension only, `.png` sends the JPEG bytes to the PNG decoder, and
// `.CR3` goes to the camera-raw path. `missing.jpg` is never written and gives the operating
// system's error. For `bomb.png`, 60000 x 60000 RGBA is 14,400,000,000 bytes, about 13732.9 MiB,
// reported rounded up as 13733.
TEST(DecodeTest, FailuresCarryTheDecoderDescription) {
  TempDir dir;
  const auto pixels = solid(64, 64, {1, 2, 3});
  const std::string jpeg = encode_jpeg(64, 64, 3, pixels.data());
  for (const char* name : {"anim.gif", "scan.BMP", "IMG_0042.CR3", "photo.jpeg.txt", "noextension",
                           "jpeg-inside.png", "bad.webp", "bad.tif"})
    write_bytes(dir / name, jpeg);
  write_bytes(dir / "truncated.jpg", jpeg.substr(0, jpeg.size() / 2));
  write_bytes(dir / "bomb.png", png_header_only(60000, 60000));

  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"anim.gif", "The image format Gif is not supported"},
      {"scan.BMP", "The image format Bmp is not supported"},
      {"IMG_0042.CR3", "Format error decoding camera raw: the file holds no embedded JPEG preview"},
      {"photo.jpeg.txt", "The file extension .txt was not recognized as an image format"},
      {"noextension", "The image format could not be determined"},
      {"jpeg-inside.png", "Format error decoding Png: Invalid PNG signature."},
      {"bad.webp", "Format error decoding WebP: invalid bitstream"},
      {"truncated.jpg", "Format error decoding Jpeg: Premature end of JPEG file"},
      {"bomb.png", "Memory limit exceeded: the decoded picture needs 13733 MiB, more than the 512 MiB limit"},
      {"missing.jpg", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error(dir / c.name), c.expected) << c.name;
  // The TIFF decoder's own wording is not pinned, only the prefix naming the format.
  EXPECT_THAT(decode_error(dir / "bad.tif"), ::testing::StartsWith("Format error decoding Tiff: "));
}

// 11585 x 11586 x 4 is 536,895,240 bytes, just over 512 MiB (536,870,912), and is reported rounded
// up as 513 MiB.
TEST(DecodeTest, TheMemoryLimitCountsEveryDecodedByte) {
  TempDir dir;
  // 11585 x 11585 RGBA is 536,825,700 bytes, just inside; one more row is outside.
  write_bytes(dir / "inside.png", png_header_only(11585, 11585));
  write_bytes(dir / "outside.png", png_header_only(11585, 11586));
  EXPECT_TRUE(open_image(dir / "inside.png").ok());
  auto outside = open_image(dir / "outside.png");
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(),
            "Memory limit exceeded: the decoded picture needs 513 MiB, more than the 512 MiB limit");
  // The probe reads only the header and reports the size the limit refuses.
  auto size = probe_image_size(dir / "outside.png");
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(size->height, 11586u);
}

// An APP2 marker's payload: one numbered piece of a colour profile, or FlashPix data.
std::string icc_piece(int number, int count, const std::string& data) {
  // The 12-byte identifier includes its terminating zero byte; then come the piece's 1-based
  // sequence number and the total piece count, one byte each.
  return std::string("ICC_PROFILE\0", 12) + char(number) + char(count) + data;
}
std::string flashpix_piece(std::size_t size) {
  // A 7-byte FlashPix prefix padded with 'x' up to `size`.
  std::string piece("FPXR\0\0\x01", 7);
  piece.resize(size, 'x');
  return piece;
}

// Builds an 8 x 8 JPEG with each payload as an APP2 marker in the given order and returns the
// profile its reader assembled. On an open failure it records the failure and returns an empty
// profile.
std::vector<std::uint8_t> profile_behind(const std::vector<std::string>& app2_payloads) {
  const std::string jpeg = solid_jpeg(8, 8, {10, 20, 30}, [&](jpeg_compress_struct& cinfo) {
    for (const std::string& payload : app2_payloads)
      jpeg_write_marker(&cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(payload.data()),
                        static_cast<unsigned>(payload.size()));
  });
  auto reader = open_jpeg_bytes(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
  EXPECT_TRUE(reader.ok()) << reader.error();
  return reader.ok() ? (*reader)->icc_profile() : std::vector<std::uint8_t>{};
}

// Pieces are joined by sequence number, not file order. Non-ICC APP2 markers and markers too short
// to hold the identifier are passed over. A missing or repeated piece, differing counts, a number
// of 0 or a number above the count all discard the whole profile. The 121,000-byte profile needs
// three markers, since one marker holds at most 65,519 payload bytes after the identifier.
TEST(DecodeTest, AJpegProfileIsItsPiecesJoinedInOrderOrNothingWhenTheyDisagree) {
  const std::string a(60'000, 'a'), b(60'000, 'b'), c(1'000, 'c');
  const std::string whole = a + b + c;
  const struct {
    const char* name;
    std::vector<std::string> markers;
    std::string profile;
  } cases[] = {
      {"in order", {icc_piece(1, 3, a), icc_piece(2, 3, b), icc_piece(3, 3, c)}, whole},
      {"out of order", {icc_piece(3, 3, c), icc_piece(1, 3, a), icc_piece(2, 3, b)}, whole},
      {"among FlashPix markers",
       {flashpix_piece(65'000), icc_piece(1, 3, a), flashpix_piece(9), icc_piece(2, 3, b),
        icc_piece(3, 3, c)},
       whole},
      {"with a marker too short for a piece", {std::string("ICC_PRO"), icc_piece(1, 1, c)}, c},
      {"a piece missing", {icc_piece(1, 3, a), icc_piece(3, 3, c)}, ""},
      {"a piece twice", {icc_piece(1, 2, a), icc_piece(1, 2, a), icc_piece(2, 2, b)}, ""},
      {"counts that disagree", {icc_piece(1, 2, a), icc_piece(2, 3, b)}, ""},
      {"a piece numbered 0", {icc_piece(0, 1, a)}, ""},
      {"a piece beyond its count", {icc_piece(2, 1, a)}, ""},
      {"only FlashPix markers", {flashpix_piece(65'000), flashpix_piece(100)}, ""},
  };
  for (const auto& t : cases) {
    const std::vector<std::uint8_t> profile = profile_behind(t.markers);
    EXPECT_EQ(std::string(profile.begin(), profile.end()), t.profile) << t.name;
  }
}

// Heap bytes in use, whether from the arenas or mapped on their own.
std::size_t heap_in_use() {
  // With glibc's `mallinfo2`, `uordblks` counts bytes allocated from the arenas and `hblkhd`
  // counts bytes in separately mapped blocks; both are needed because large blocks bypass the
  // arenas.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Each file is checked to exceed 16,000,000 bytes so the markers were really written. Opening it
// must grow the heap by less than the profile bound plus 1 MiB, and the oversized profile must be
// dropped whole, not truncated.
TEST(DecodeTest, MarkersBeforeThePixelsCostNoMemoryBeyondTheProfileBound) {
  TempDir dir("decode");
  const std::string full_piece(65'519, 'p');  // as much as one marker holds
  const struct {
    const char* name;
    std::function<void(jpeg_compress_struct&)> markers;
  } attacks[] = {
      // 20 MB of FlashPix data, which libjpeg would keep whole if told to keep APP2 markers.
      {"flashpix.jpg",
       [](jpeg_compress_struct& cinfo) {
         // 320 markers of 65,533 bytes make 20,970,560 bytes of FlashPix data.
         const std::string piece = flashpix_piece(65'533);
         for (int i = 0; i < 320; ++i)
           jpeg_write_marker(&cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(piece.data()), 65'533);
       }},
      // A profile of 255 full pieces: 16 MiB, beyond what any RGB profile needs.
      {"huge-profile.jpg",
       [&](jpeg_compress_struct& cinfo) {
         // Each piece is 14 header bytes plus 65,519, so 255 pieces carry 16,710,915 bytes.
         for (int n = 1; n <= 255; ++n) {
           const std::string piece = icc_piece(n, 255, full_piece);
           jpeg_write_marker(&cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(piece.data()),
                             static_cast<unsigned>(piece.size()));
         }
       }},
  };
  for (const auto& attack : attacks) {
    write_bytes(dir / attack.name, solid_jpeg(64, 48, {10, 20, 30}, attack.markers));
    ASSERT_GT(fs::file_size(dir / attack.name), 16'000'000u) << attack.name;
    const std::size_t before = heap_in_use();
    auto reader = open_image(dir / attack.name);
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_LT(heap_in_use() - before, kProfileByteLimit + (std::size_t{1} << 20)) << attack.name;
    EXPECT_TRUE((*reader)->icc_profile().empty()) << attack.name;
    EXPECT_EQ(read_all_rows(**reader).size(), 64u * 48 * 3) << attack.name;
  }
}

// Profiles must survive on RGB JPEG, PNG, TIFF (palette TIFF included) and WebP. They must be
// dropped for the CMYK JPEG, which is delivered as RGB, and for grey JPEG and PNG. A dropped
// profile reads back as an empty `Profile`.
TEST(DecodeTest, ReadersKeepAProfileOnlyBesideColourPixelsTheyHandOnAsStored) {
  TempDir dir("decode");
  const Profile adobe = adobe_rgb_profile();
  const std::vector<std::uint8_t> grey_pixels = solid(8, 8, {90});
  write_bytes(dir / "rgb.jpg", solid_jpeg(8, 8, {90, 90, 90}, icc_markers(adobe)));
  write_bytes(dir / "cmyk.jpg", cmyk_jpeg_with(adobe));
  write_bytes(dir / "grey.jpg",
              encode_jpeg(8, 8, 1, grey_pixels.data(), 95, false, icc_markers(grey_profile())));
  write_profiled_png(dir / "rgb.png", 3, adobe);
  write_profiled_png(dir / "grey.png", 1, grey_profile());
  write_profiled_tiff(dir / "rgb.tif", adobe);
  write_profiled_tiff(dir / "palette.tif", adobe, true);
  write_profiled_webp(dir / "rgb.webp", adobe);
  const struct {
    const char* name;
    bool kept;
  } cases[] = {{"rgb.jpg", true},   {"cmyk.jpg", false}, {"grey.jpg", false},   {"rgb.png", true},
               {"grey.png", false}, {"rgb.tif", true},   {"palette.tif", true}, {"rgb.webp", true}};
  for (const auto& c : cases) {
    auto reader = open_image(dir / c.name);
    ASSERT_TRUE(reader.ok()) << c.name << ": " << reader.error();
    EXPECT_EQ((*reader)->icc_profile(), c.kept ? adobe : Profile()) << c.name;
  }
}

}  // namespace
}  // namespace zarvo
