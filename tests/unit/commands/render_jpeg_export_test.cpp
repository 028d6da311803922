/*
 * Checks the JPEG export from two sides. Worked pixel examples send parameter JSON built by
 * params_json through parse_lightroom_params, adjustment_factors and PixelAdjuster. The export
 * tests call render_jpeg_export on a fixture source and read the output back three ways: with
 * parse_jpeg, with an ImageMagick call and with the program's own decoder. The fixture source
 * carries a comment segment, so the tests can see that none of the source's metadata is copied.
 * The failure test sets up one broken input per step and expects the errors in step order, with
 * the folder unchanged afterwards.
 */
#include "commands/render_jpeg_export.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "commands/image/adjust.hpp"
#include "commands/image/decode.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

using namespace fixtures;

// A LightroomParams record with neutral adjustments; `changes` replaces top-level members by
// their JSON text.
std::string params_json(const std::map<std::string, std::string>& changes = {}) {
  // The hue, saturation and luminance groups in hsl each reuse this eight-colour object of zeros.
  const std::string channel =
      R"({"red":0,"orange":0,"yellow":0,"green":0,"aqua":0,"blue":0,"purple":0,"magenta":0})";
  // std::map keeps members sorted by key, so the text lists them alphabetically whatever order
  // they are given in here or in `changes`. Parser error columns quoted elsewhere depend on that
  // text.
  std::map<std::string, std::string> members = {
      {"treatment", "\"color\""},
      {"exposure", "0"},
      {"contrast", "0"},
      {"highlights", "0"},
      {"shadows", "0"},
      {"whites", "0"},
      {"blacks", "0"},
      {"texture", "0"},
      {"clarity", "0"},
      {"dehaze", "0"},
      {"vibrance", "0"},
      {"saturation", "0"},
      {"whiteBalance", R"({"mode":"as_shot","temp":6500,"tint":0})"},
      {"toneCurve", R"({"composite":[]})"},
      {"hsl", "{\"hue\":" + channel + ",\"saturation\":" + channel + ",\"luminance\":" + channel + "}"},
  };
  // A key that is not a default adds a new member, which is how colorGrading gets sent. A key set
  // to empty text, like "temp" in one worked case, is dropped by the loop below and leaves the
  // text as it was.
  for (const auto& [key, value] : changes) members[key] = value;
  std::string text = "{";
  for (const auto& [key, value] : members) {
    if (value.empty()) continue;  // an empty text leaves the member out
    // A comma goes before every member but the first; until one is written the text is just "{".
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + value;
  }
  return text + "}";
}

// Adjusts the pixels in place, rgb.size() / 3 of them, and returns them as ints so a failed
// comparison prints numbers rather than characters.
std::vector<int> adjusted(const std::map<std::string, std::string>& changes, std::vector<std::uint8_t> rgb) {
  auto params = parse_lightroom_params(params_json(changes));
  EXPECT_TRUE(params.ok()) << params.error();
  PixelAdjuster(adjustment_factors(*params)).apply(rgb.data(), rgb.size() / 3);
  return {rgb.begin(), rgb.end()};
}

// For example, wb(10500, 0) gives {"mode":"custom","temp":10500,"tint":0}.
std::string wb(int temp, int tint) {
  return R"({"mode":"custom","temp":)" + std::to_string(temp) + ",\"tint\":" + std::to_string(tint) + "}";
}

TEST(PixelPipelineTest, WorkedExamples) {
  struct Case {
    std::map<std::string, std::string> changes;
    std::vector<std::uint8_t> in;
    std::vector<int> out;
  };
  // Each case gives input triples and the expected output triples. Contrast -100 sends every
  // channel to 128. The exposure-1 values match doubling: 100 becomes 200, and 128 would be 256,
  // which is held at 255.
  const Case cases[] = {
      {{{"contrast", "-100"}},
       {0, 0, 0, 255, 255, 255, 10, 200, 90},
       {128, 128, 128, 128, 128, 128, 128, 128, 128}},
      {{{"treatment", "\"blackAndWhite\""}},
       {255, 0, 0, 0, 255, 0, 0, 0, 255},
       {54, 54, 54, 182, 182, 182, 18, 18, 18}},
      {{{"saturation", "-100"}}, {255, 0, 0}, {54, 54, 54}},
      {{{"exposure", "1"}}, {100, 100, 100, 128, 128, 128}, {200, 200, 200, 255, 255, 255}},
      {{{"temp", ""}, {"whiteBalance", wb(10500, 0)}}, {128, 128, 128}, {134, 128, 122}},
      {{{"whiteBalance", wb(6500, 150)}}, {128, 128, 128}, {134, 143, 122}},
      {{{"blacks", "100"}}, {128, 128, 128}, {108, 108, 108}},
      {{{"whites", "100"}}, {128, 128, 128}, {148, 148, 148}},
      {{{"highlights", "100"}}, {200, 200, 200}, {236, 236, 236}},
      {{{"shadows", "100"}}, {50, 50, 50}, {101, 101, 101}},
      // The treatment is compared exactly; the white-balance mode has no effect.
      {{{"treatment", "\"BlackAndWhite\""}, {"whiteBalance", R"({"mode":"auto","temp":6500,"tint":0})"}},
       {255, 0, 0},
       {255, 0, 0}},
  };
  // The params text is printed with a failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(adjusted(c.changes, c.in), c.out) << params_json(c.changes);

  // Exposure is clamped to 5, so 12 gives what 5 gives.
  std::vector<std::uint8_t> dark;
  // Eighty-six pixels whose red steps by 3 from 0 to 255 while green and blue stay at 4 and 1, so
  // exposures 12 and 5 are compared across the whole red range.
  for (int v = 0; v < 256; v += 3) dark.insert(dark.end(), {static_cast<std::uint8_t>(v), 4, 1});
  EXPECT_EQ(adjusted({{"exposure", "12"}}, dark), adjusted({{"exposure", "5"}}, dark));
}

TEST(PixelPipelineTest, NeutralParametersAndSidecarOnlyFieldsChangeNothing) {
  // 256 pixels covering every red and green value. Blue wraps when v * 7 is narrowed to a byte: v
  // = 40 gives 280, stored as 24.
  std::vector<std::uint8_t> every;
  for (int v = 0; v < 256; ++v)
    every.insert(every.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                               static_cast<std::uint8_t>(v * 7)});
  const std::vector<int> unchanged(every.begin(), every.end());
  // With no changes the params are the neutral defaults, and every value must come back as it went
  // in.
  EXPECT_EQ(adjusted({}, every), unchanged);
  // These members reach the parser, but the expected pixels show the adjuster leaves them without
  // effect.
  EXPECT_EQ(
      adjusted(
          {{"texture", "80"},
           {"clarity", "-40"},
           {"dehaze", "25"},
           {"toneCurve", R"({"composite":[{"x":0,"y":30},{"x":255,"y":200}]})"},
           {"colorGrading",
            R"({"shadowsHue":10,"shadowsSat":20,"midtonesHue":30,"midtonesSat":40,"highlightsHue":50,"highlightsSat":60,"balance":0})"}},
          every),
      unchanged);
}

// The markers of a JPEG stream up to the scan, with the facts the export promises.
struct JpegFacts {
  // The byte after each 0xFF, in stream order, from the first segment after the start bytes up to
  // and including 0xDA.
  std::vector<int> markers;
  std::string jfif;  // version, units and density: "1.02 0 1x1"
  // The sampling byte of each component in the 0xC0 segment, in component order; 0x11 for each
  // matches the 1x1 that ImageMagick reports.
  std::vector<int> sampling;
  // Set only when a 0xC0 segment is seen.
  bool baseline = false;
  std::map<int, std::vector<int>> tables;  // quantisation tables in natural order
};

// Each segment is 0xFF, a marker byte and a big-endian length that counts its own two bytes but
// not the marker, so the next segment starts at at + 2 + length. The walk stops at 0xDA, because
// the data after that segment is not laid out in segments.
JpegFacts parse_jpeg(const std::string& bytes) {
  // Maps each stored position k to its natural index, so the stored values land in row-major order
  // for comparison with quality92.
  static constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  // Using at() makes a read past the end throw std::out_of_range instead of reading beyond the
  // string.
  const auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(bytes.at(i))); };
  JpegFacts facts;
  EXPECT_EQ(byte(0), 0xFF);
  EXPECT_EQ(byte(1), 0xD8);
  // at + 4 <= size guarantees that the marker and both length bytes can be read.
  for (std::size_t at = 2; at + 4 <= bytes.size();) {
    const int marker = byte(at + 1);
    facts.markers.push_back(marker);
    const std::size_t length = byte(at + 2) * 256 + byte(at + 3);
    const std::size_t body = at + 4;
    // The minor version is padded to two digits, so version bytes 1 and 2 print "1.02"; the two
    // densities are big-endian pairs.
    if (marker == 0xE0 && bytes.compare(body, 5, std::string("JFIF\0", 5)) == 0)
      facts.jfif = std::to_string(byte(body + 5)) + "." + (byte(body + 6) < 10 ? "0" : "") +
                   std::to_string(byte(body + 6)) + " " + std::to_string(byte(body + 7)) + " " +
                   std::to_string(byte(body + 8) * 256 + byte(body + 9)) + "x" +
                   std::to_string(byte(body + 10) * 256 + byte(body + 11));
    if (marker == 0xDB)
      for (std::size_t t = body; t < at + 2 + length; t += 65) {
        std::vector<int> table(64);
        for (int k = 0; k < 64; ++k) table[kZigzag[k]] = byte(t + 1 + k);
        facts.tables[byte(t) & 15] = table;
      }
    if (marker == 0xC0) {
      facts.baseline = true;
      // The component count sits at body + 5 and each component takes three bytes, the sampling
      // byte being the second, hence body + 7 + c * 3.
      for (int c = 0; c < byte(body + 5); ++c) facts.sampling.push_back(byte(body + 7 + c * 3));
    }
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return facts;
}

// The standard tables of ITU-T T.81 Annex K, scaled for quality 92 by the IJG rule (factor 16).
std::vector<int> quality92(const int (&base)[64]) {
  std::vector<int> table(64);
  for (int i = 0; i < 64; ++i) table[i] = std::clamp((base[i] * 16 + 50) / 100, 1, 255);
  return table;
}

constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Joins stderr to stdout, so a tool's error message ends up in the text being compared.
std::string run(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class RenderJpegExportTest : public ::testing::Test {
 protected:
  // A colour JPEG with its own metadata (a comment) that the export must not carry over.
  fs::path source(const std::string& name, std::uint32_t width = 48, std::uint32_t height = 32) {
    // The values vary with x, y and channel, so the source is not flat and differs from the
    // all-128 export.
    const std::vector<std::uint8_t> pixels =
        make_pixels(width, height, 3, [](auto x, auto y, int c) { return (x * 5 + y * 3 + c * 70) % 256; });
    std::string jpeg = encode_jpeg(width, height, 3, pixels.data(), 90, true);
    // Puts a comment segment right after the start bytes. Its length, 7, counts its own two length
    // bytes plus the five of "hello".
    jpeg.insert(2, std::string("\xFF\xFE\x00\x07hello", 9));
    write_bytes(dir_ / name, jpeg);
    // Canonical so that paths built from it compare equal to export paths, which come back with
    // links resolved.
    return fs::canonical(dir_ / name);
  }
  // Each test's files live here and are counted through entries().
  TempDir dir_;
};

TEST_F(RenderJpegExportTest, WritesBaselineJfifAtQuality92WithoutMetadata) {
  const fs::path src = source("IMG_7.JPEG", 48, 32);
  // Contrast -100 turns every pixel into 128, as the worked examples show, which makes the decoded
  // output easy to check.
  auto result = render_jpeg_export(src.native(), params_json({{"contrast", "-100"}}));
  ASSERT_TRUE(result.ok()) << result.error();
  // The export sits beside the source, named from its stem plus ".zarvo.jpg"; the source's
  // upper-case extension is not kept.
  EXPECT_EQ(result->path, (src.parent_path() / "IMG_7.zarvo.jpg").native());
  EXPECT_EQ(result->width, 48u);
  EXPECT_EQ(result->height, 32u);
  EXPECT_EQ(result->byte_size, fs::file_size(result->path));

  const JpegFacts facts = parse_jpeg(read_file(result->path));
  EXPECT_EQ(facts.jfif, "1.02 0 1x1");
  EXPECT_TRUE(facts.baseline);
  EXPECT_EQ(facts.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
  EXPECT_EQ(facts.tables.at(0), quality92(kLuminance));
  EXPECT_EQ(facts.tables.at(1), quality92(kChrominance));
  // The export may have no application segment other than the JFIF one, no comment (so the
  // source's "hello" is gone) and no restart interval.
  for (int marker : facts.markers) {
    EXPECT_FALSE(marker >= 0xE1 && marker <= 0xEF) << "application marker " << marker;
    EXPECT_NE(marker, 0xFE) << "comment";
    EXPECT_NE(marker, 0xDD) << "restart interval";
  }
  // ImageMagick reads the same settings, and the adjusted pixels (all 128) survive the encoder.
  EXPECT_EQ(run("identify -format '%[jpeg:sampling-factor] %Q' '" + result->path + "'"), "1x1,1x1,1x1 92");
  auto reader = open_image(result->path);
  ASSERT_TRUE(reader.ok()) << reader.error();
  std::vector<std::uint8_t> rows(48 * 32 * 3);
  ASSERT_TRUE((*reader)->read_rows(rows.data(), 32).ok());
  // Lossy coding may move a flat grey by one step, so values from 127 to 129 are accepted.
  EXPECT_THAT(rows, ::testing::Each(::testing::AllOf(::testing::Ge(127), ::testing::Le(129))));
}

TEST_F(RenderJpegExportTest, NamesFollowTheTargetAndARunReplacesTheLastExport) {
  const fs::path src = source("IMG_7.JPEG");
  auto first = render_jpeg_export(src.native(), params_json());
  ASSERT_TRUE(first.ok()) << first.error();
  // A second export of the same source writes over the first: it gets the same path, and the
  // folder holds only the source and one export.
  auto again = render_jpeg_export(src.native(), params_json({{"exposure", "2"}}));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->path, first->path);
  EXPECT_EQ(dir_.entries(), 2u);
  // An export is itself a jpg, so exporting it adds a second ".zarvo" to the stem.
  auto of_export = render_jpeg_export(first->path, params_json());
  ASSERT_TRUE(of_export.ok()) << of_export.error();
  EXPECT_EQ(of_export->path, (src.parent_path() / "IMG_7.zarvo.zarvo.jpg").native());

  TempDir links;
  // A link in another folder resolves to the source, so its export lands beside the target and the
  // link's folder gains nothing.
  fs::create_symlink(src, links / "link.jpg");
  auto linked = render_jpeg_export((links / "link.jpg").native(), params_json());
  ASSERT_TRUE(linked.ok()) << linked.error();
  EXPECT_EQ(linked->path, first->path);
  EXPECT_EQ(links.entries(), 1u);
}

TEST_F(RenderJpegExportTest, FailuresComeInStepOrderAndLeaveTheFolderAsItWas) {
  // Canonical, so the expected sentences carry the same path text as the errors.
  const fs::path dir = fs::canonical(dir_.path());
  write_png(dir / "picture.png", 4, 4, 3, 8, solid(4, 4, {1, 2, 3}).data());
  // A PNG under a .jpg name passes the extension step and fails only when decoded.
  fs::copy_file(dir / "picture.png", dir / "png-inside.jpg");
  // source writes a whole 64 x 64 JPEG, which is then overwritten with its first two thirds.
  const std::string whole = read_file(source("cut.jpg", 64, 64));
  write_bytes(dir / "cut.jpg", whole.substr(0, whole.size() * 2 / 3));
  source("blocked.jpg");
  // A folder with the export's name makes only the final write fail, after every earlier step has
  // passed.
  fs::create_directory(dir / "blocked.zarvo.jpg");
  struct Case {
    fs::path path;
    std::string params;
    std::string expected;
  };
  // The cases follow the steps in order: extension, params, decoding, then creating the output.
  // The PNG case shows that the extension is checked before the params, since "not json" is never
  // reported.
  const Case cases[] = {
      {dir / "picture.png", "not json",
       "JPEG export supports only jpg, jpeg files: " + (dir / "picture.png").native()},
      {dir / "blocked.jpg", params_json({{"hsl", ""}}),
       "Failed to parse Lightroom params JSON for the JPEG export of " + (dir / "blocked.jpg").native() +
           ": missing field `hsl` at line 1 column 243"},
      {dir / "png-inside.jpg", params_json(),
       "Failed to decode JPEG source (" + (dir / "png-inside.jpg").native() +
           "): Format error decoding Jpeg: Not a JPEG file: starts with 0x89 0x50"},
      {dir / "cut.jpg", params_json(),
       "Failed to decode JPEG source (" + (dir / "cut.jpg").native() +
           "): Format error decoding Jpeg: Premature end of JPEG file"},
      {dir / "blocked.jpg", params_json(),
       "Failed to create JPEG export " + (dir / "blocked.zarvo.jpg").native() +
           ": Is a directory (os error 21)"},
  };
  // Counting entries before and after shows that no failed export leaves a file behind.
  const std::size_t before = dir_.entries();
  for (const Case& c : cases) {
    auto result = render_jpeg_export(c.path.native(), c.params);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.error(), c.expected);
  }
  EXPECT_EQ(dir_.entries(), before);
}

}  // namespace
}  // namespace zarvo
