/*
 * Exercises the XMP sidecar writer, starting with number formatting and sidecar naming on their
 * own. It then runs write_xmp on files in a fresh temporary directory per test, covering new
 * sidecars, merges into ones other tools left, refusals, planning and a concurrent save. Results
 * are read back four ways: line by line against an expected document, through the Exiv2 parser,
 * through the exiftool command run via the shell, and through libxml2. Merges are judged by
 * overlaying the program's tags on the existing ones, and refusals by comparing the file's state
 * before and after. Tests that call exiftool need it on the path.
 */
#include "commands/write_xmp.hpp"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "commands/extract_exif.hpp"
#include "unit/commands/exif_fixtures.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// Every value kind and every optional block at once: four-digit rounding of halves, negative
// zero, huge and infinite values, an empty and a one-point curve, a file name that needs escapes.
const std::string full_params = R"({
  "treatment": "blackAndWhite", "exposure": 0.03125, "contrast": -12.5, "highlights": 0.09375,
  "shadows": 1.00005, "whites": -0.00001, "blacks": -0, "texture": 1e20, "clarity": 1e39,
  "dehaze": -1e39, "vibrance": 0.1, "saturation": 100,
  "whiteBalance": {"mode": "auto", "temp": 5500, "tint": -150},
  "toneCurve": {"composite": [[0, 0], [255, 128]], "red": [], "green": [{"x": 65535, "y": 1}], "blue": null},
  "hsl": {"hue": [0, 1, 2, 3, 4, 5, 6, 7], "saturation": [-1, -2, -3, -4, -5, -6, -7, -8],
          "luminance": [0.5, 1.5, 2.25, -3.75, 4, 5, 6, 7]},
  "colorGrading": {"shadowsHue": 210, "shadowsSat": 10, "midtonesHue": 40, "midtonesSat": 5,
                   "highlightsHue": 45, "highlightsSat": 8, "balance": -20}
})";

// Holds an ampersand, double quotes, angle brackets and an apostrophe. The expected document
// escapes the first four in element content and leaves the apostrophe, and the sidecar's own name
// keeps them all.
const std::string full_file_name = "A&B \"x\" <y>'s.NEF";

// The exact lines expected from full_params, with no final newline. 0.03125 is a tie and rounds to
// the even 0.0312, while 0.09375 rounds to 0.0938. 1e39 overflows single precision and prints inf.
// Red's empty curve gives an empty sequence, blue's null gives no block, and green's x, y object
// gives one point.
const char* const full_document[] = {
    R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)",
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">)",
    R"(  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)",
    R"(    <rdf:Description xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" rdf:about="" crs:Version="15.0" crs:ProcessVersion="11.0" crs:WhiteBalance="Auto" crs:Temperature="5500" crs:Tint="-150" crs:Exposure2012="0.0312" crs:Contrast2012="-12.5000" crs:Highlights2012="0.0938" crs:Shadows2012="1.0000" crs:Whites2012="-0.0000" crs:Blacks2012="-0.0000" crs:Texture="100000002004087734272.0000" crs:Clarity2012="inf" crs:Dehaze="-inf" crs:Vibrance="0.1000" crs:Saturation="100.0000" crs:ConvertToGrayscale="True" crs:HasSettings="True" crs:AlreadyApplied="False">)",
    R"(      <crs:HueAdjustmentRed>0.0000</crs:HueAdjustmentRed>)",
    R"(      <crs:HueAdjustmentOrange>1.0000</crs:HueAdjustmentOrange>)",
    R"(      <crs:HueAdjustmentYellow>2.0000</crs:HueAdjustmentYellow>)",
    R"(      <crs:HueAdjustmentGreen>3.0000</crs:HueAdjustmentGreen>)",
    R"(      <crs:HueAdjustmentAqua>4.0000</crs:HueAdjustmentAqua>)",
    R"(      <crs:HueAdjustmentBlue>5.0000</crs:HueAdjustmentBlue>)",
    R"(      <crs:HueAdjustmentPurple>6.0000</crs:HueAdjustmentPurple>)",
    R"(      <crs:HueAdjustmentMagenta>7.0000</crs:HueAdjustmentMagenta>)",
    R"(      <crs:SaturationAdjustmentRed>-1.0000</crs:SaturationAdjustmentRed>)",
    R"(      <crs:SaturationAdjustmentOrange>-2.0000</crs:SaturationAdjustmentOrange>)",
    R"(      <crs:SaturationAdjustmentYellow>-3.0000</crs:SaturationAdjustmentYellow>)",
    R"(      <crs:SaturationAdjustmentGreen>-4.0000</crs:SaturationAdjustmentGreen>)",
    R"(      <crs:SaturationAdjustmentAqua>-5.0000</crs:SaturationAdjustmentAqua>)",
    R"(      <crs:SaturationAdjustmentBlue>-6.0000</crs:SaturationAdjustmentBlue>)",
    R"(      <crs:SaturationAdjustmentPurple>-7.0000</crs:SaturationAdjustmentPurple>)",
    R"(      <crs:SaturationAdjustmentMagenta>-8.0000</crs:SaturationAdjustmentMagenta>)",
    R"(      <crs:LuminanceAdjustmentRed>0.5000</crs:LuminanceAdjustmentRed>)",
    R"(      <crs:LuminanceAdjustmentOrange>1.5000</crs:LuminanceAdjustmentOrange>)",
    R"(      <crs:LuminanceAdjustmentYellow>2.2500</crs:LuminanceAdjustmentYellow>)",
    R"(      <crs:LuminanceAdjustmentGreen>-3.7500</crs:LuminanceAdjustmentGreen>)",
    R"(      <crs:LuminanceAdjustmentAqua>4.0000</crs:LuminanceAdjustmentAqua>)",
    R"(      <crs:LuminanceAdjustmentBlue>5.0000</crs:LuminanceAdjustmentBlue>)",
    R"(      <crs:LuminanceAdjustmentPurple>6.0000</crs:LuminanceAdjustmentPurple>)",
    R"(      <crs:LuminanceAdjustmentMagenta>7.0000</crs:LuminanceAdjustmentMagenta>)",
    R"(      <crs:ColorGradeShadowsHue>210.0000</crs:ColorGradeShadowsHue>)",
    R"(      <crs:ColorGradeShadowsSat>10.0000</crs:ColorGradeShadowsSat>)",
    R"(      <crs:ColorGradeMidtoneHue>40.0000</crs:ColorGradeMidtoneHue>)",
    R"(      <crs:ColorGradeMidtoneSat>5.0000</crs:ColorGradeMidtoneSat>)",
    R"(      <crs:ColorGradeHighlightHue>45.0000</crs:ColorGradeHighlightHue>)",
    R"(      <crs:ColorGradeHighlightSat>8.0000</crs:ColorGradeHighlightSat>)",
    R"(      <crs:ColorGradeGlobalMidtoneLum>-20.0000</crs:ColorGradeGlobalMidtoneLum>)",
    R"(      <crs:ToneCurvePV2012>)",
    R"(        <rdf:Seq>)",
    R"(          <rdf:li>0, 0</rdf:li>)",
    R"(          <rdf:li>255, 128</rdf:li>)",
    R"(        </rdf:Seq>)",
    R"(      </crs:ToneCurvePV2012>)",
    R"(      <crs:ToneCurvePV2012Red>)",
    R"(        <rdf:Seq>)",
    R"(        </rdf:Seq>)",
    R"(      </crs:ToneCurvePV2012Red>)",
    R"(      <crs:ToneCurvePV2012Green>)",
    R"(        <rdf:Seq>)",
    R"(          <rdf:li>65535, 1</rdf:li>)",
    R"(        </rdf:Seq>)",
    R"(      </crs:ToneCurvePV2012Green>)",
    R"(      <crs:RawFileName>A&amp;B &quot;x&quot; &lt;y&gt;'s.NEF</crs:RawFileName>)",
    R"(    </rdf:Description>)",
    R"(  </rdf:RDF>)",
    R"(</x:xmpmeta>)",
    R"(<?xpacket end="w"?>)",
};

// The smallest record: no colour grading, only the composite curve, and it empty.
const std::string minimal_params = R"(["color",0,0,0,0,0,0,0,0,0,0,0,["as_shot",0,0],{"composite":[]},)"
                                   R"([[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";

// Returns the whole file as bytes; a path that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on line feeds only and keeps carriage returns. The result always has at least one
// element: "a\nb" gives two lines, and so does "a\n", whose last line is empty.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// Every property of an XMP packet as Exiv2 reads it, by key; arrays as their items joined by ", ".
std::map<std::string, std::string> xmp_values(const std::string& packet) {
  Exiv2::XmpData data;
  // A parse failure counts as a test failure, but whatever was read is still returned.
  EXPECT_EQ(Exiv2::XmpParser::decode(data, packet), 0) << packet;
  std::map<std::string, std::string> values;
  for (const Exiv2::Xmpdatum& datum : data) values[datum.key()] = datum.toString();
  return values;
}

class XmpTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters and creates the directory. canonical resolves any link
  // in the temporary path, so paths the writer reports after resolving its input compare equal.
  void SetUp() override {
    char pattern[] = "/tmp/zarvo-xmp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates or truncates a file with the given content. The default content lets a test check
  // afterwards that the source kept its bytes.
  fs::path touch(const std::string& name, std::string_view content = "raw") {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }

  fs::path dir_;
};

// Traces rounding of the exact stored value. 0.03125 and 0.15625 are ties that go down to an even
// digit, and 0.09375 is a tie that goes up to 8. 8388607.5 is exactly representable. The sign
// survives on negative zero and on negative values that round to zero.
TEST(XmpDecimal, RoundsTheExactSinglePrecisionValueHalfToEven) {
  const std::pair<float, std::string> cases[] = {
      {0.0f, "0.0000"},
      {-0.0f, "-0.0000"},
      {-12.5f, "-12.5000"},
      {100.0f, "100.0000"},
      {0.1f, "0.1000"},
      {0.03125f, "0.0312"},
      {0.09375f, "0.0938"},
      {0.15625f, "0.1562"},
      {1.00005f, "1.0000"},
      {-0.00001f, "-0.0000"},
      {-0.00005f, "-0.0000"},  // stored as -0.0000499999987...
      {0.00015f, "0.0002"},    // stored as 0.000150000007...
      {1e20f, "100000002004087734272.0000"},
      {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.0000"},
      {std::numeric_limits<float>::denorm_min(), "0.0000"},
      {-std::numeric_limits<float>::denorm_min(), "-0.0000"},
      {8388607.5f, "8388607.5000"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(format_decimal4(value), expected) << expected;
}

// The extension is the text after the last dot of the file name alone. A leading dot is no
// extension, a trailing dot is an empty one, and a dot in the folder name is ignored.
TEST(XmpSidecarPath, ReplacesOnlyTheLastExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/p/IMG_0001.CR3", "/p/IMG_0001.xmp"},
      {"/p/a.b.nef", "/p/a.b.xmp"},
      {"/p/IMG_0001", "/p/IMG_0001.xmp"},
      {"/p/.hidden", "/p/.hidden.xmp"},
      {"/p/name.", "/p/name.xmp"},
      {"/p.d/IMG", "/p.d/IMG.xmp"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(sidecar_path(source).native(), expected);
}

TEST_F(XmpTest, WritesTheFullSidecarLineByLine) {
  // The sidecar's name keeps every special character and swaps only the extension.
  const fs::path source = touch(full_file_name);
  auto result = write_xmp(source.native(), full_params);
  ASSERT_TRUE(result) << result.error();
  const fs::path sidecar = dir_ / "A&B \"x\" <y>'s.xmp";
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->xmp_path, sidecar.native());
  const std::string text = read_file(sidecar);
  // byte_size must equal the file's real length.
  EXPECT_EQ(result->byte_size, text.size());
  const std::vector<std::string> lines = split_lines(text);
  ASSERT_EQ(lines.size(), std::size(full_document));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], full_document[i]) << "line " << i + 1;
  // The last byte is the end wrapper's closing bracket, so there is no trailing newline, and line
  // ends are bare line feeds.
  EXPECT_EQ(text.back(), '>');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // The source must keep its bytes.
  EXPECT_EQ(read_file(source), "raw");
}

// Each case replaces the first occurrence of `from` in the minimal record with `to` and looks for
// a fragment. White balance and treatment words match exactly, so any other case or spelling
// yields Custom or colour.
TEST_F(XmpTest, WordsAndOptionalBlocksFollowTheRecord) {
  struct Case {
    std::string from, to;
    std::string expected_fragment;
    bool present;
  };
  const Case cases[] = {
      {"\"as_shot\"", "\"as_shot\"", R"(crs:WhiteBalance="As Shot")", true},
      {"\"as_shot\"", "\"As Shot\"", R"(crs:WhiteBalance="Custom")", true},
      {"\"as_shot\"", "\"AUTO\"", R"(crs:WhiteBalance="Custom")", true},
      {"\"as_shot\"", "\"\"", R"(crs:WhiteBalance="Custom")", true},
      {"\"color\"", "\"BlackAndWhite\"", R"(crs:ConvertToGrayscale="False")", true},
      {"\"color\"", "\"blackAndWhite\"", R"(crs:ConvertToGrayscale="True")", true},
      {"\"color\"", "\"color\"", "ColorGrade", false},
      {"\"color\"", "\"color\"", "ToneCurvePV2012Red", false},
      {"[]}", "[],\"red\":[[1,2]]}",
       "      <crs:ToneCurvePV2012Red>\n        <rdf:Seq>\n          <rdf:li>1, 2</rdf:li>", true},
      {"[]}", "[]}",
       "      <crs:ToneCurvePV2012>\n        <rdf:Seq>\n        </rdf:Seq>\n      </crs:ToneCurvePV2012>\n",
       true},
  };
  for (const auto& c : cases) {
    std::string params = minimal_params;
    params.replace(params.find(c.from), c.from.size(), c.to);
    auto record = parse_lightroom_params(params);
    ASSERT_TRUE(record) << record.error();
    const std::string text = build_xmp_document("/p/IMG.CR3", *record);
    EXPECT_EQ(text.find(c.expected_fragment) != std::string::npos, c.present) << c.to << "\n" << text;
  }
  auto record = parse_lightroom_params(minimal_params);
  ASSERT_TRUE(record);
  // 4 + 24 HSL + one empty curve block + file name + 4 closing lines.
  EXPECT_EQ(split_lines(build_xmp_document("/p/IMG.CR3", *record)).size(), 4u + 24 + 4 + 1 + 4);
  // A path with no file name, and one whose name is not valid UTF-8, both record the name as
  // unknown.
  EXPECT_NE(build_xmp_document("/", *record).find("<crs:RawFileName>unknown</crs:RawFileName>"),
            std::string::npos);
  EXPECT_NE(build_xmp_document("/p/\xff.CR3", *record).find("<crs:RawFileName>unknown</crs:RawFileName>"),
            std::string::npos);
}

// Two sources that differ only in extension share IMG_1.xmp. The second write replaces every
// program-owned setting: its empty composite curve reads as an empty string, and the grading and
// green curve only the first wrote are dropped.
TEST_F(XmpTest, SourcesDifferingInExtensionMergeIntoOneSidecar) {
  const fs::path raw = touch("IMG_1.CR3");
  const fs::path jpeg = touch("IMG_1.JPG");
  ASSERT_TRUE(write_xmp(raw.native(), full_params));
  auto second = write_xmp(jpeg.native(), minimal_params);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->xmp_path, (dir_ / "IMG_1.xmp").native());
  const std::string text = read_file(dir_ / "IMG_1.xmp");
  EXPECT_EQ(second->byte_size, text.size());
  const std::map<std::string, std::string> values = xmp_values(text);
  // The second write's settings win, whole: nothing only the first wrote stays.
  EXPECT_EQ(values.at("Xmp.crs.RawFileName"), "IMG_1.JPG");
  EXPECT_EQ(values.at("Xmp.crs.Exposure2012"), "0.0000");
  EXPECT_EQ(values.at("Xmp.crs.ToneCurvePV2012"), "");
  EXPECT_FALSE(values.contains("Xmp.crs.ColorGradeShadowsHue"));
  EXPECT_FALSE(values.contains("Xmp.crs.ToneCurvePV2012Green"));
}

// The path has surrounding whitespace that must be trimmed and points through a link. The sidecar
// goes beside the resolved target, named and recorded after it, with the ampersand escaped.
TEST_F(XmpTest, ALinkedSourceGetsItsSidecarBesideTheTarget) {
  fs::create_directory(dir_ / "originals");
  const fs::path target = touch("originals/Anna & Ben.NEF");
  fs::create_directory(dir_ / "links");
  fs::create_symlink(target, dir_ / "links" / "shortcut.raw");
  auto result = write_xmp("  " + (dir_ / "links" / "shortcut.raw").native() + "\n", full_params);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->xmp_path, (dir_ / "originals" / "Anna & Ben.xmp").native());
  EXPECT_NE(read_file(dir_ / "originals" / "Anna & Ben.xmp")
                .find("      <crs:RawFileName>Anna &amp; Ben.NEF</crs:RawFileName>"),
            std::string::npos);
  // Nothing is written beside the link itself.
  EXPECT_FALSE(fs::exists(dir_ / "links" / "shortcut.xmp"));
}

// The missing source gets the path error even though its JSON is broken too, so the path is
// resolved before the parameters are parsed. The other cases cover bad JSON on an existing file, a
// whitespace-only path and a directory.
TEST_F(XmpTest, RefusalsWriteNothing) {
  const fs::path source = touch("IMG_2.CR3");
  const std::string missing = (dir_ / "missing.CR3").native();
  struct Case {
    std::string path, params, expected;
  };
  const Case cases[] = {
      {source.native(), "{\"treatment\":",
       "Failed to parse Lightroom params JSON for the XMP sidecar of " + source.native() +
           ": EOF while parsing a value at line 1 column 13"},
      {missing, "{",
       "Failed to resolve source path for XMP writing (" + missing +
           "): No such file or directory (os error 2)"},
      {" \t", full_params, "XMP writing requires a non-empty path."},
      {dir_.native(), full_params, "XMP writing requires a file path, but received " + dir_.native()},
  };
  for (const auto& c : cases) {
    auto result = write_xmp(c.path, c.params);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
  // Only the touched source remains, so no refusal left a sidecar or a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The sidecar path of photo.xmp is photo.xmp itself. IMG_4.xmp is a relative link that resolves to
// IMG_4.CR3, so writing that sidecar would overwrite the source through the link. Both writes are
// refused, and all three entries stay as they were.
TEST_F(XmpTest, ASourceThatWouldBeItsOwnSidecarIsLeftAlone) {
  const fs::path named = dir_ / "photo.xmp";
  std::ofstream(named) << "the photo's own metadata";
  const fs::path linked = touch("IMG_4.CR3");
  fs::create_symlink("IMG_4.CR3", dir_ / "IMG_4.xmp");  // a sidecar name linked to the source
  for (const fs::path& source : {named, linked}) {
    auto result = write_xmp(source.native(), full_params);
    ASSERT_FALSE(result) << source;
    EXPECT_EQ(result.error(), "The XMP sidecar of " + source.native() +
                                  " would replace the source file itself; nothing was written");
  }
  EXPECT_EQ(read_file(named), "the photo's own metadata");
  EXPECT_EQ(read_file(linked), "raw");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

// Wraps the text in single quotes and turns each quote into close, escaped quote, reopen, so A'B
// becomes 'A'\''B'.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What exiftool, an independent XMP reader, reads from `file` for `tags`: tag name to value.
std::map<std::string, std::string> exiftool_values(const fs::path& file, const std::string& tags) {
  const fs::path listing = file.parent_path() / "exiftool.txt";
  const std::string command =
      "exiftool -S -n " + tags + " " + shell_quoted(file.native()) + " > " + shell_quoted(listing.native());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, std::string> read_back;
  for (const std::string& line : split_lines(read_file(listing))) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) read_back[line.substr(0, colon)] = line.substr(colon + 2);
  }
  fs::remove(listing);
  return read_back;
}

// An independent XMP reader must read back every value written.
TEST_F(XmpTest, ExiftoolReadsEveryCameraRawValueBack) {
  const fs::path source = touch(full_file_name);
  ASSERT_TRUE(write_xmp(source.native(), full_params));
  std::map<std::string, std::string> read_back =
      exiftool_values(dir_ / "A&B \"x\" <y>'s.xmp", "-XMP-crs:all");
  const std::map<std::string, std::string> expected = {
      {"Version", "15.0"},
      {"ProcessVersion", "11.0"},
      {"WhiteBalance", "Auto"},
      {"ColorTemperature", "5500"},
      {"Tint", "-150"},
      {"Exposure2012", "0.0312"},
      {"Contrast2012", "-12.5000"},
      {"Highlights2012", "0.0938"},
      {"Shadows2012", "1.0000"},
      {"Whites2012", "-0.0000"},
      {"Blacks2012", "-0.0000"},
      {"Texture", "100000002004087734272.0000"},
      {"Clarity2012", "inf"},
      {"Dehaze", "-inf"},
      {"Vibrance", "0.1000"},
      {"Saturation", "100.0000"},
      {"ConvertToGrayscale", "True"},
      {"HasSettings", "True"},
      {"AlreadyApplied", "False"},
      {"HueAdjustmentRed", "0.0000"},
      {"HueAdjustmentOrange", "1.0000"},
      {"HueAdjustmentYellow", "2.0000"},
      {"HueAdjustmentGreen", "3.0000"},
      {"HueAdjustmentAqua", "4.0000"},
      {"HueAdjustmentBlue", "5.0000"},
      {"HueAdjustmentPurple", "6.0000"},
      {"HueAdjustmentMagenta", "7.0000"},
      {"SaturationAdjustmentRed", "-1.0000"},
      {"SaturationAdjustmentOrange", "-2.0000"},
      {"SaturationAdjustmentYellow", "-3.0000"},
      {"SaturationAdjustmentGreen", "-4.0000"},
      {"SaturationAdjustmentAqua", "-5.0000"},
      {"SaturationAdjustmentBlue", "-6.0000"},
      {"SaturationAdjustmentPurple", "-7.0000"},
      {"SaturationAdjustmentMagenta", "-8.0000"},
      {"LuminanceAdjustmentRed", "0.5000"},
      {"LuminanceAdjustmentOrange", "1.5000"},
      {"LuminanceAdjustmentYellow", "2.2500"},
      {"LuminanceAdjustmentGreen", "-3.7500"},
      {"LuminanceAdjustmentAqua", "4.0000"},
      {"LuminanceAdjustmentBlue", "5.0000"},
      {"LuminanceAdjustmentPurple", "6.0000"},
      {"LuminanceAdjustmentMagenta", "7.0000"},
      {"ColorGradeShadowsHue", "210.0000"},
      {"ColorGradeShadowsSat", "10.0000"},
      {"ColorGradeMidtoneHue", "40.0000"},
      {"ColorGradeMidtoneSat", "5.0000"},
      {"ColorGradeHighlightHue", "45.0000"},
      {"ColorGradeHighlightSat", "8.0000"},
      {"ColorGradeGlobalMidtoneLum", "-20.0000"},
      {"ToneCurvePV2012", "0, 0, 255, 128"},
      {"ToneCurvePV2012Green", "65535, 1"},
      {"RawFileName", full_file_name},
  };
  read_back.erase("ToneCurvePV2012Red");  // an empty sequence has no value to read back
  EXPECT_EQ(read_back, expected);
}

// A sidecar as a culling tool leaves it beside a raw file before editing: rating, label, keywords
// flat and hierarchical, a title in two languages, a photoshop: field, a crop, a local correction
// (an array of structures), a namespace of its own, and an exposure the new settings replace.
// Written by Exiv2 as such tools write it: wrapped, with padding.
std::string culled_sidecar() {
  // Registers the prefix studio in Exiv2's process-wide table; without it the Xmp.studio key below
  // could not be built.
  Exiv2::XmpProperties::registerNs("http://example.com/studio/1.0/", "studio");
  Exiv2::XmpData data;
  data["Xmp.xmp.Rating"] = "5";
  data["Xmp.xmp.Label"] = "Red";
  // Each read call appends one item to the unordered array.
  const auto bag = [&](const char* key, std::initializer_list<const char*> items) {
    Exiv2::XmpArrayValue value(Exiv2::xmpBag);
    for (const char* item : items) value.read(item);
    data.add(Exiv2::XmpKey(key), &value);
  };
  bag("Xmp.dc.subject", {"Anna", "Ben"});
  bag("Xmp.lr.hierarchicalSubject", {"People|Anna", "People|Ben"});
  Exiv2::LangAltValue title;
  // Each read with a lang= prefix adds one alternative in that language.
  title.read("lang=x-default First kiss");
  title.read("lang=de Der erste Kuss");
  data.add(Exiv2::XmpKey("Xmp.dc.title"), &title);
  data["Xmp.photoshop.City"] = "Vienna";
  data["Xmp.crs.HasCrop"] = "True";
  data["Xmp.crs.CropTop"] = "0.125";
  data["Xmp.crs.Exposure2012"] = "+1.50";
  Exiv2::XmpTextValue corrections;
  // The local correction is an ordered array whose first item is a structure. The empty array is
  // added first, then its fields are set through indexed paths.
  corrections.setXmpArrayType(Exiv2::XmpValue::xaSeq);
  data.add(Exiv2::XmpKey("Xmp.crs.GradientBasedCorrections"), &corrections);
  data["Xmp.crs.GradientBasedCorrections[1]/crs:What"] = "Correction";
  data["Xmp.crs.GradientBasedCorrections[1]/crs:LocalExposure2012"] = "0.5";
  data["Xmp.studio.Client"] = "Anna & Ben";
  std::string packet;
  // A nonzero result from encode fails the test, but the packet is returned regardless.
  EXPECT_EQ(Exiv2::XmpParser::encode(packet, data), 0);
  return packet;
}

TEST_F(XmpTest, AnExistingSidecarKeepsEverythingTheNewSettingsDoNotSet) {
  const fs::path source = touch("DSC08101.ARW");
  const fs::path sidecar = dir_ / "DSC08101.xmp";
  const std::string culled = culled_sidecar();
  std::ofstream(sidecar, std::ios::binary) << culled;
  // Starts from the culled values as Exiv2 reads them; the program's own keys are laid over them
  // below.
  std::map<std::string, std::string> expected = xmp_values(culled);
  // Guards the fixture: the structure field must be readable before the merge is judged.
  ASSERT_EQ(expected.at("Xmp.crs.GradientBasedCorrections[1]/crs:What"), "Correction") << culled;

  auto result = write_xmp(source.native(), full_params);
  ASSERT_TRUE(result) << result.error();
  const std::string merged = read_file(sidecar);
  EXPECT_EQ(result->byte_size, merged.size());
  // The merged file keeps the standard wrapper, ends without a trailing newline and uses bare line
  // feeds.
  EXPECT_TRUE(merged.starts_with(R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)")) << merged;
  EXPECT_TRUE(merged.ends_with("\n<?xpacket end=\"w\"?>")) << merged;
  EXPECT_EQ(merged.find('\r'), std::string::npos);
  // Every new setting, as a sidecar of its own would hold it, over the photographer's values.
  for (const auto& [key, value] :
       xmp_values(build_xmp_document(source, *parse_lightroom_params(full_params))))
    expected[key] = value;
  // The photographer's +1.50 exposure gives way to the new 0.0312.
  EXPECT_EQ(expected.at("Xmp.crs.Exposure2012"), "0.0312");
  // Comparing the full maps proves that nothing beyond the overlay was added or lost.
  EXPECT_EQ(xmp_values(merged), expected);

  // Writing again changes nothing: the merge neither doubles items nor loses them.
  ASSERT_TRUE(write_xmp(source.native(), full_params));
  EXPECT_EQ(read_file(sidecar), merged);

  // An independent reader confirms the custom namespace, both title languages, the flattened
  // correction fields and the replaced exposure.
  const std::map<std::string, std::string> read_back = exiftool_values(
      sidecar,
      "-XMP:Rating -XMP:Label -XMP:Subject -XMP:HierarchicalSubject -XMP:Title -XMP:Title-de -XMP:City "
      "-XMP-crs:CropTop -XMP-crs:Exposure2012 -XMP-crs:RawFileName -XMP-crs:ToneCurvePV2012 "
      "-XMP-crs:GradientBasedCorrWhat -XMP-crs:GradientBasedCorrExposure2012 -XMP-studio:Client");
  const std::map<std::string, std::string> expected_by_exiftool = {
      {"Rating", "5"},
      {"Label", "Red"},
      {"Subject", "Anna, Ben"},
      {"HierarchicalSubject", "People|Anna, People|Ben"},
      {"Title", "First kiss"},
      {"Title-de", "Der erste Kuss"},
      {"City", "Vienna"},
      {"CropTop", "0.125"},
      {"Exposure2012", "0.0312"},
      {"RawFileName", "DSC08101.ARW"},
      {"ToneCurvePV2012", "0, 0, 255, 128"},
      {"GradientBasedCorrWhat", "Correction"},
      {"GradientBasedCorrExposure2012", "0.5"},
      {"Client", "Anna & Ben"},
  };
  EXPECT_EQ(read_back, expected_by_exiftool);
}

// The size of the file at the sidecar's name sets the plan. No file plans no memory on the quick
// lane. 4 KiB asks at least 20 times its size, 81,920 bytes. 2 MiB moves to the pool lane with at
// least 40 MiB. One byte over 16 MiB is refused unread and plans no memory. The sidecar is always
// the only path written.
TEST_F(XmpTest, TheMergeOfALargeSidecarIsPlannedWithItsParsedSize) {
  const fs::path source = touch("IMG_6.CR3");
  const fs::path sidecar = dir_ / "IMG_6.xmp";
  const struct {
    std::uint64_t existing;  // bytes at the sidecar's name, 0 for no file
    CommandLane lane;
    std::uint64_t least_memory;
  } cases[] = {
      {0, CommandLane::quick, 0},
      {4096, CommandLane::quick, 20 * 4096},
      {std::uint64_t{2} << 20, CommandLane::pool, std::uint64_t{40} << 20},
      {(std::uint64_t{16} << 20) + 1, CommandLane::quick, 0},  // refused unread
  };
  for (const auto& c : cases) {
    fs::remove(sidecar);
    if (c.existing != 0) {
      // resize_file pads the one-byte file with zeros up to the wanted size.
      std::ofstream(sidecar) << "x";
      fs::resize_file(sidecar, c.existing);
    }
    const CommandPlan plan = plan_write_xmp(source.native(), full_params);
    EXPECT_EQ(plan.lane, c.lane) << c.existing;
    if (c.least_memory == 0) {
      EXPECT_EQ(plan.memory, 0u) << c.existing;
    } else {
      EXPECT_GE(plan.memory, c.least_memory) << c.existing;
    }
    EXPECT_EQ(plan.writes, std::vector<std::string>{sidecar.native()});
  }
}

// What the file at a path is: its kind, identity, size, modification time and, for a regular
// file, its bytes.
struct FileState {
  bool exists = false;
  // Holds the file-type bits only, so a regular file, a folder, a link and a fifo all compare
  // different.
  mode_t kind = 0;
  // A changed inode shows the file was replaced, for example by a rename, even when its bytes are
  // the same.
  ino_t inode = 0;
  off_t size = 0;
  // Modification time in nanoseconds.
  std::int64_t modified = 0;
  std::string bytes;
  bool operator==(const FileState&) const = default;
};

// lstat does not follow a link, so a link is judged by itself, and a path with nothing at it gives
// the default state with exists false. Bytes are read only for regular files, since opening a fifo
// for reading would block.
FileState file_state(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  FileState state{true,
                  info.st_mode & S_IFMT,
                  info.st_ino,
                  info.st_size,
                  info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
                  ""};
  if (S_ISREG(info.st_mode)) state.bytes = read_file(path);
  return state;
}

TEST_F(XmpTest, AFileAtTheSidecarsNameThatIsNotXmpIsLeftByteForByte) {
  const fs::path source = touch("IMG_5.CR3");
  const fs::path sidecar = dir_ / "IMG_5.xmp";
  const std::string packet = culled_sidecar();
  // Every refusal shares this start and ends by saying the file was left unchanged.
  const std::string start = "Failed to merge the existing XMP sidecar " + sidecar.native() + ": ";
  const std::string not_xmp = start + "it does not hold well-formed XMP; it was left unchanged";
  const std::string declares_type =
      start + "it declares a document type, which XMP never does; it was left unchanged";
  const struct {
    std::string name;
    std::function<void()> make;
    std::string expected;
  } cases[] = {
      {"notes", [&] { std::ofstream(sidecar) << "shot list: first dance, cake"; }, not_xmp},
      {"jpeg", [&] { std::ofstream(sidecar) << "\xff\xd8\xff\xe0\x00\x10JFIF"; }, not_xmp},
      {"html", [&] { std::ofstream(sidecar) << "<html><body>proof</body></html>"; }, not_xmp},
      {"cut short", [&] { std::ofstream(sidecar) << packet.substr(0, packet.find("<dc:subject")); }, not_xmp},
      {"names the RDF namespace only in a comment",
       [&] {
         // The RDF namespace text appears only inside a comment, so a plain text search would find
         // it although no RDF element exists.
         std::ofstream(sidecar) << "<notes><!-- http://www.w3.org/1999/02/22-rdf-syntax-ns# --></notes>";
       },
       not_xmp},
      {"an entity declaration",
       [&] {
         // Entities that expand into each other inside a declared document type. It is refused
         // because a document type is declared at all.
         std::ofstream(sidecar)
             << R"(<!DOCTYPE x:xmpmeta [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>)"
             << R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">&b;</x:xmpmeta>)";
       },
       declares_type},
      {"an external document type",
       [&] {
         // A document type naming an external file is refused with the same message.
         std::ofstream(sidecar) << R"(<!DOCTYPE x:xmpmeta SYSTEM "/etc/passwd">)"
                                << R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"/>)";
       },
       declares_type},
      {"an undeclared prefix",
       [&] { std::ofstream(sidecar) << R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><xmp:Rating/></x:xmpmeta>)"; },
       not_xmp},
      {"over 16 MiB",
       [&] {
         std::ofstream(sidecar) << packet;
         // Grows a valid packet to one byte past 16 MiB, so size is the only reason to refuse it.
         fs::resize_file(sidecar, (std::uint64_t{16} << 20) + 1);
       },
       start + "it is larger than 16 MiB; it was left unchanged"},
      {"folder", [&] { fs::create_directory(sidecar); },
       start + "it cannot be read (Not a regular file); it was left unchanged"},
      {"fifo", [&] { ASSERT_EQ(mkfifo(sidecar.c_str(), 0644), 0); },
       start + "it cannot be read (Not a regular file); it was left unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    // Comparing this state after the write catches any change of bytes, type, inode, size or time.
    const FileState before = file_state(sidecar);
    auto result = write_xmp(source.native(), full_params);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_EQ(file_state(sidecar), before) << "the file at the sidecar's name changed";
    // Two entries, the source and whatever sits at the sidecar's name, so no temporary file may
    // remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
        << "a file was left behind";
    // remove_all also clears the folder case before the next one.
    fs::remove_all(sidecar);
  }
  // An empty file holds nothing to keep: it is replaced.
  std::ofstream(sidecar) << "";
  // An empty file is replaced by a full fresh sidecar with the same line count as the expected
  // document.
  ASSERT_TRUE(write_xmp(source.native(), full_params));
  EXPECT_EQ(split_lines(read_file(sidecar)).size(), std::size(full_document));
}

// Every XMP tag exiftool reads from `file`, one "-Group:Tag=value" line each, sorted.
std::vector<std::string> exiftool_listing(const fs::path& file) {
  const fs::path listing = file.parent_path() / "exiftool.txt";
  const std::string command = "exiftool -args -G1 -a -n -struct -XMP:all " + shell_quoted(file.native()) +
                              " > " + shell_quoted(listing.native());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> lines = split_lines(read_file(listing));
  fs::remove(listing);
  std::erase(lines, "");
  std::sort(lines.begin(), lines.end());
  return lines;
}

// `base` with every tag that `over` holds taken from `over`.
std::vector<std::string> overlaid(std::vector<std::string> base, const std::vector<std::string>& over) {
  const auto tag = [](const std::string& line) { return line.substr(0, line.find('=')); };
  std::erase_if(base, [&](const std::string& line) {
    return std::any_of(over.begin(), over.end(), [&](const std::string& o) { return tag(o) == tag(line); });
  });
  base.insert(base.end(), over.begin(), over.end());
  std::sort(base.begin(), base.end());
  return base;
}

// Wraps the descriptions in xmpmeta and RDF elements with one-space indents and no xpacket
// wrapper, inserting the descriptions verbatim.
std::string packet_of(std::string_view descriptions) {
  return std::string(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">)") + "\n" +
         R"( <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)" + "\n" +
         std::string(descriptions) + "\n </rdf:RDF>\n</x:xmpmeta>";
}

// Packets as other tools write them. Merging the program's settings into each keeps every tag
// that is not the program's as an independent reader reads it, and the fragments given stand in
// the result byte for byte; a second identical write gives the same bytes.
TEST_F(XmpTest, OtherToolsPacketsKeepEverythingThatIsNotOurs) {
  const struct {
    std::string name;
    std::string packet;
    std::vector<std::string> kept;  // byte for byte in the merged sidecar
  } cases[] = {
      {"namespace URIs without a trailing slash",
       packet_of(
           R"(  <rdf:Description xmlns:MicrosoftPhoto="http://ns.microsoft.com/photo/1.0" xmlns:app="http://example.com/app" rdf:about="" MicrosoftPhoto:CameraSerialNumber="4711" app:Client="Anna &amp; Ben">
   <MicrosoftPhoto:LastKeywordXMP><rdf:Bag><rdf:li>Cake</rdf:li></rdf:Bag></MicrosoftPhoto:LastKeywordXMP>
  </rdf:Description>)"),
       {R"(xmlns:MicrosoftPhoto="http://ns.microsoft.com/photo/1.0" xmlns:app="http://example.com/app")",
        R"(rdf:about="" MicrosoftPhoto:CameraSerialNumber="4711" app:Client="Anna &amp; Ben")",
        "\n   "
        "<MicrosoftPhoto:LastKeywordXMP><rdf:Bag><rdf:li>Cake</rdf:li></rdf:Bag></"
        "MicrosoftPhoto:LastKeywordXMP>\n"}},
      {"language alternatives without xml:lang and with two defaults",
       packet_of(R"(  <rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" rdf:about="">
   <dc:description><rdf:Alt><rdf:li>Cake cutting</rdf:li><rdf:li xml:lang="x-default">First</rdf:li><rdf:li xml:lang="x-default">Second</rdf:li></rdf:Alt></dc:description>
  </rdf:Description>)"),
       {R"(<dc:description><rdf:Alt><rdf:li>Cake cutting</rdf:li><rdf:li xml:lang="x-default">First</rdf:li><rdf:li xml:lang="x-default">Second</rdf:li></rdf:Alt></dc:description>)"}},
      {"keywords as a sequence",
       packet_of(R"(  <rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" rdf:about="">
   <dc:subject><rdf:Seq><rdf:li>Ben</rdf:li><rdf:li>Anna</rdf:li></rdf:Seq></dc:subject>
  </rdf:Description>)"),
       {"<dc:subject><rdf:Seq><rdf:li>Ben</rdf:li><rdf:li>Anna</rdf:li></rdf:Seq></dc:subject>"}},
      {"two descriptions",
       packet_of(R"(  <rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" rdf:about="" xmp:Rating="4"/>
  <rdf:Description xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" rdf:about="" photoshop:City="Vienna"/>)"),
       {R"(<rdf:Description xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" rdf:about="" photoshop:City="Vienna"/>)"}},
      {"rdf:about with a uuid, the other tool's toolkit, a wrapper with padding",
       "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
       R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.6-c140 79.160451, 2017/05/06-01:08:21">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" rdf:about="uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b" xmp:Label="Red"/>
 </rdf:RDF>
</x:xmpmeta>)" +
           std::string(2048, ' ') + "\n<?xpacket end=\"w\"?>",
       {R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.6-c140 79.160451, 2017/05/06-01:08:21">)",
        R"(rdf:about="uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b" xmp:Label="Red")"}},
      {"comments",
       "<!-- ingested by Photo Mechanic -->\n" + packet_of(R"(  <!-- keywords from the shot list -->
  <rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" rdf:about="" xmp:Rating="2"/>)"),
       {"<!-- ingested by Photo Mechanic -->\n<x:xmpmeta", "\n  <!-- keywords from the shot list -->\n"}},
      {"Camera Raw settings the program writes and ones it never writes",
       packet_of(
           R"(  <rdf:Description xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" rdf:about="" crs:Exposure2012="+1.50" crs:HasCrop="True" crs:CropTop="0.125">
   <crs:ColorGradeShadowsHue>30</crs:ColorGradeShadowsHue>
   <crs:GradientBasedCorrections>
    <rdf:Seq>
     <rdf:li crs:What="Correction" crs:LocalExposure2012="0.5" rdf:parseType="Resource"/>
    </rdf:Seq>
   </crs:GradientBasedCorrections>
   <crs:ToneCurvePV2012Red><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>255, 200</rdf:li></rdf:Seq></crs:ToneCurvePV2012Red>
  </rdf:Description>
  <rdf:Description xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" rdf:about="">
   <crs:Temperature>6100</crs:Temperature>
   <crs:LensProfileEnable>1</crs:LensProfileEnable>
  </rdf:Description>)"),
       {R"(rdf:about="" crs:HasCrop="True" crs:CropTop="0.125")", R"(
   <crs:GradientBasedCorrections>
    <rdf:Seq>
     <rdf:li crs:What="Correction" crs:LocalExposure2012="0.5" rdf:parseType="Resource"/>
    </rdf:Seq>
   </crs:GradientBasedCorrections>
)",
        R"(<rdf:Description xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" rdf:about="">
   <crs:LensProfileEnable>1</crs:LensProfileEnable>
  </rdf:Description>)"}},
      {"another prefix for RDF and a second RDF block",
       R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <r:RDF xmlns:r="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <r:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" r:about="" xmp:Rating="5"/>
 </r:RDF>
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" rdf:about="" xmp:Label="Green"/>
 </rdf:RDF>
</x:xmpmeta>)",
       {R"(<rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" rdf:about="" xmp:Label="Green"/>)"}},
  };
  // First establishes that merging into the program's own sidecar leaves its bytes alone, and
  // records its tags as the overlay every case expects.
  const fs::path source = touch("IMG_0042.CR2");
  const fs::path sidecar = dir_ / "IMG_0042.xmp";
  ASSERT_TRUE(write_xmp(source.native(), full_params));
  const std::string fresh = read_file(sidecar);
  ASSERT_TRUE(write_xmp(source.native(), full_params));
  EXPECT_EQ(read_file(sidecar), fresh) << "merging into the program's own sidecar changed its bytes";
  const std::vector<std::string> ours = exiftool_listing(sidecar);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same sidecar with the other tool's packet and records what exiftool
    // reads from it before the merge.
    std::ofstream(sidecar, std::ios::binary | std::ios::trunc) << c.packet;
    const std::vector<std::string> theirs = exiftool_listing(sidecar);
    auto result = write_xmp(source.native(), full_params);
    ASSERT_TRUE(result) << result.error();
    const std::string merged = read_file(sidecar);
    // The merged tags must be exactly theirs, with every tag the program writes taken from the
    // program's. In the Camera Raw case the exposure, temperature and shadow hue are replaced,
    // while the crop, the lens setting and the correction stay.
    EXPECT_EQ(exiftool_listing(sidecar), overlaid(theirs, ours)) << merged;
    // Fragments must appear byte for byte, so kept parts are carried over from the source text
    // rather than serialised again.
    for (const std::string& fragment : c.kept)
      EXPECT_NE(merged.find(fragment), std::string::npos) << fragment;
    // A second identical write must reproduce the merged bytes.
    ASSERT_TRUE(write_xmp(source.native(), full_params));
    EXPECT_EQ(read_file(sidecar), merged) << "a second identical write changed the bytes";
  }
}

// The existing sidecar declares ISO-8859-1 and holds the single byte E9 in its city. The merge
// must read it as é and write UTF-8, which exiftool returns as the bytes C3 A9.
TEST_F(XmpTest, TheEncodingTheSidecarDeclaresIsHonoured) {
  const fs::path source = touch("IMG_0043.CR2");
  std::ofstream(dir_ / "IMG_0043.xmp", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      << packet_of(
             "  <rdf:Description xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" rdf:about=\"\" "
             "photoshop:City=\"Caf\xE9\"/>");
  ASSERT_TRUE(write_xmp(source.native(), full_params));
  EXPECT_EQ(exiftool_values(dir_ / "IMG_0043.xmp", "-XMP:City"),
            (std::map<std::string, std::string>{{"City", "Caf\xC3\xA9"}}));
}

// The program owns every Camera Raw setting it can write: a re-edit without colour grading or
// colour curves leaves none of the earlier ones, while what another tool added in between stays.
TEST_F(XmpTest, AReEditReplacesTheWholeEarlierEdit) {
  const fs::path source = touch("DSC_0100.NEF");
  const fs::path sidecar = dir_ / "DSC_0100.xmp";
  ASSERT_TRUE(write_xmp(source.native(), full_params));
  // exiftool adds a rating in place, standing for another tool working between two edits.
  const std::string rate =
      "exiftool -q -overwrite_original -XMP-xmp:Rating=4 " + shell_quoted(sidecar.native());
  ASSERT_EQ(std::system(rate.c_str()), 0);
  std::vector<std::string> others = exiftool_listing(sidecar);  // the rating, exiftool's own toolkit
  // Removes the Camera Raw lines, leaving only what is not the program's.
  std::erase_if(others, [](const std::string& line) { return line.starts_with("-XMP-crs:"); });
  // The re-edit uses the minimal record, which has no grading and no colour curves.
  ASSERT_TRUE(write_xmp(source.native(), minimal_params));

  const std::vector<std::string> read_back = exiftool_listing(sidecar);
  // The other tool's rating must survive the re-edit.
  EXPECT_NE(std::find(read_back.begin(), read_back.end(), "-XMP-xmp:Rating=4"), read_back.end());
  for (const std::string& line : read_back) {
    EXPECT_EQ(line.find("ColorGrade"), std::string::npos) << line;
    EXPECT_EQ(line.find("ToneCurvePV2012Red"), std::string::npos) << line;
    EXPECT_EQ(line.find("ToneCurvePV2012Green"), std::string::npos) << line;
  }
  // Every other setting is the new edit's, once.
  ASSERT_TRUE(write_xmp(source.native(), minimal_params));
  // With the re-edit repeated, the sidecar must equal the other tool's tags overlaid with a
  // sidecar written from nothing, so no first-edit setting lingers and none is doubled.
  const std::vector<std::string> fresh = exiftool_listing(sidecar);
  fs::remove(sidecar);
  ASSERT_TRUE(write_xmp(source.native(), minimal_params));
  EXPECT_EQ(fresh, overlaid(others, exiftool_listing(sidecar)));
}

// Nothing one sidecar or photo declares changes how the next sidecar is written: a JPEG whose
// embedded packet binds the prefix crs to another address is read for its EXIF summary, a sidecar
// binding it so keeps its own property, and the settings of this and every later merge go under
// the Camera Raw namespace.
TEST_F(XmpTest, APlantedNamespaceBindingReachesNoOtherMerge) {
  fs::create_directory(dir_ / "planted");
  fs::create_directory(dir_ / "wedding");
  const std::string planted_binding =
      packet_of(R"(  <rdf:Description xmlns:crs="http://evil.example/" rdf:about="" crs:Exposure2012="9"/>)");
  const fixtures::Bytes jpeg = fixtures::make_jpeg(8, 8);
  // Builds a JPEG with an XMP segment right after the two-byte start marker. The segment is APP1,
  // then a big-endian length counting its own two bytes plus the payload, then the namespace
  // identifier with a NUL, then the packet. The rest of the fixture JPEG follows.
  fixtures::Bytes with_xmp(jpeg.begin(), jpeg.begin() + 2);
  const std::string segment = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + planted_binding;
  const std::size_t length = 2 + segment.size();
  with_xmp.insert(with_xmp.end(),
                  {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  with_xmp.insert(with_xmp.end(), segment.begin(), segment.end());
  with_xmp.insert(with_xmp.end(), jpeg.begin() + 2, jpeg.end());
  std::ofstream(dir_ / "planted/C.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(with_xmp.data()), static_cast<std::streamsize>(with_xmp.size()));
  // The summary is taken first, so any binding it registered would still be in effect for the
  // writes below.
  ASSERT_TRUE(extract_exif((dir_ / "planted/C.jpg").native()));

  const fs::path planted = touch("planted/A.NEF");
  const fs::path next = touch("wedding/B.NEF");
  // A.xmp binds crs to another address and sets Exposure2012 there; B.xmp holds only a rating.
  std::ofstream(dir_ / "planted/A.xmp") << planted_binding;
  std::ofstream(dir_ / "wedding/B.xmp") << packet_of(
      R"(  <rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" rdf:about="" xmp:Rating="3"/>)");
  ASSERT_TRUE(write_xmp(planted.native(), full_params));
  ASSERT_TRUE(write_xmp(next.native(), full_params));

  const std::string planted_sidecar = read_file(dir_ / "planted/A.xmp");
  // A keeps its own binding and property byte for byte.
  EXPECT_NE(planted_sidecar.find(R"(xmlns:crs="http://evil.example/")"), std::string::npos)
      << planted_sidecar;
  EXPECT_NE(planted_sidecar.find(R"(crs:Exposure2012="9")"), std::string::npos) << planted_sidecar;
  for (const fs::path& sidecar : {dir_ / "planted/A.xmp", dir_ / "wedding/B.xmp"}) {
    SCOPED_TRACE(sidecar.native());
    // Both sidecars must carry the new exposure under the real Camera Raw namespace, as exiftool
    // reads it when it resolves prefixes by address.
    EXPECT_EQ(exiftool_values(sidecar, "-XMP-crs:Exposure2012 -XMP-crs:RawFileName").at("Exposure2012"),
              "0.0312");
  }
  const std::string next_sidecar = read_file(dir_ / "wedding/B.xmp");
  EXPECT_NE(next_sidecar.find(R"(xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/")"),
            std::string::npos)
      << next_sidecar;
  // No trace of the other address may reach the second sidecar.
  EXPECT_EQ(next_sidecar.find("evil"), std::string::npos) << next_sidecar;
}

// A name's line breaks, tabs and characters XML 1.0 cannot carry: the sidecar stays well-formed
// and has the lines of any other, whether written new or merged.
TEST_F(XmpTest, AFileNameCannotBreakTheSidecar) {
  // Line feed, tab and carriage return are kept. The two control bytes and the two three-byte
  // sequences after f and g each become the replacement sequence, as expected spells out.
  const std::string name =
      "a\nb\tc\rd\x01"
      "e\x1f"
      "f\xEF\xBF\xBE"
      "g\xEF\xBF\xBF.NEF";
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string expected =
      "a\nb\tc\rd" + replacement + "e" + replacement + "f" + replacement + "g" + replacement + ".NEF";
  const fs::path source = touch(name);
  // The sidecar name is the whole name without .NEF, control characters included, plus .xmp.
  const fs::path sidecar = source.parent_path() / (name.substr(0, name.size() - 4) + ".xmp");
  // The second round merges into the file the first round wrote.
  for (const char* round : {"new", "merged"}) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(write_xmp(source.native(), full_params));
    const std::string text = read_file(sidecar);
    // The line count matches only if the name's line feed is written as a character reference
    // rather than raw. A raw carriage return would also read back as a line feed under XML
    // line-end handling.
    EXPECT_EQ(split_lines(text).size(), std::size(full_document));
    // NONET keeps the parser off the network and the two other flags silence its messages; a null
    // document means the text is not well-formed.
    xmlDoc* document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(document, nullptr) << text;
    std::string raw_file_name;
    // Walks the tree depth first without recursion. It goes into the first child when there is
    // one, otherwise up to the nearest ancestor with a next sibling. The walk ends at the first
    // element whose local name is RawFileName, or when it climbs past the root.
    for (xmlNode* node = xmlDocGetRootElement(document); node != nullptr;) {
      if (node->type == XML_ELEMENT_NODE &&
          std::string_view(reinterpret_cast<const char*>(node->name)) == "RawFileName") {
        xmlChar* content = xmlNodeGetContent(node);
        raw_file_name = reinterpret_cast<const char*>(content);
        xmlFree(content);
        break;
      }
      if (node->children != nullptr) {
        node = node->children;
      } else {
        while (node != nullptr && node->next == nullptr) node = node->parent;
        if (node != nullptr) node = node->next;
      }
    }
    xmlFreeDoc(document);
    EXPECT_EQ(raw_file_name, expected);
  }
}

// Another program saving the sidecar between the merge's read and its rename: its save is merged
// into, not lost; one that saves again every time makes the write fail and stays as it saved.
TEST_F(XmpTest, ASaveDuringTheMergeIsNotOverwritten) {
  const fs::path source = touch("IMG_0500.CR3");
  const fs::path sidecar = dir_ / "IMG_0500.xmp";
  // The program's own document, which write_sidecar merges into whatever is on disk.
  const std::string fresh = build_xmp_document(source, *parse_lightroom_params(full_params));
  // Saves a packet with the given rating by writing a temporary file and renaming it over the
  // sidecar.
  const auto other_save = [&](int rating) {
    const fs::path saved = dir_ / "other-program.tmp";
    std::ofstream(saved) << packet_of(
        "  <rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "rdf:about=\"\" xmp:Rating=\"" +
        std::to_string(rating) + "\"/>");
    fs::rename(saved, sidecar);
  };
  const struct {
    std::string name;
    int saves;  // by the other program, one after each of the first reads
    bool written;
  } cases[] = {{"saved once", 1, true}, {"saved again at every merge", 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    other_save(1);
    int reads = 0;
    // The callback runs after each read of the existing sidecar. In the first case it saves rating
    // 2 after the first read only, so the writer reads again and merges. That makes two reads, and
    // the result holds rating 2 with the new exposure.
    auto written = write_sidecar(sidecar, fresh, [&] {
      if (reads < c.saves) other_save(2 + reads);
      ++reads;
    });
    const std::map<std::string, std::string> read_back =
        exiftool_values(sidecar, "-XMP:Rating -XMP-crs:Exposure2012");
    if (c.written) {
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(reads, 2);
      EXPECT_EQ(read_back, (std::map<std::string, std::string>{{"Rating", "2"}, {"Exposure2012", "0.0312"}}));
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(),
                "Failed to write the XMP sidecar " + sidecar.native() +
                    ": another program saved it again during each of 4 merges; it was left as "
                    "that program saved it");
      // Read r saves rating 2 + r, so the last save leaves 1 + reads; with four reads that is 5.
      EXPECT_EQ(read_back, (std::map<std::string, std::string>{{"Rating", std::to_string(1 + reads)}}));
    }
    // The other program's temporary file is renamed away each time, leaving only the source and
    // the sidecar.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
        << "a file was left behind";
  }
}

}  // namespace
}  // namespace zarvo
