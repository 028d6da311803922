/*
 * Tests extract_exif by writing small synthetic images of each container into a temporary
 * directory, reading them back, and comparing each result's one-line summary with a hand-written
 * expectation. Every non-empty result is then cross-checked field by field against exiftool's own
 * reading of the same file. describe() turns an ExifResult into that summary line. exiftool_tags()
 * runs exiftool once over many files and splits its output per file. Further tests cover files
 * whose metadata exiftool itself wrote, a photo installed on the system, the JSON answer through
 * the command dispatcher, and path and permission errors.
 */
#include "commands/extract_exif.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "shell/scheduler/dispatcher.hpp"
#include "unit/commands/exif_fixtures.hpp"
#include "unit/temp_dir.hpp"
#include "unit/unprivileged_child.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace zarvo::fixtures;

// The record as the page sees it: non-finite numbers are written as null.
std::string describe(const ExifResult& r) {
  // Fields are written as key=value plus a space, in a fixed order, so two summaries are equal
  // only when every field matches.
  std::ostringstream out;
  // Text is single-quoted, so an empty string prints as '' and stays distinct from a missing
  // value, which prints as null.
  auto text = [&](const char* key, const std::optional<std::string>& v) {
    out << key << "=" << (v ? "'" + *v + "'" : "null") << " ";
  };
  auto whole = [&](const char* key, const std::optional<std::uint32_t>& v) {
    out << key << "=" << (v ? std::to_string(*v) : "null") << " ";
  };
  auto number = [&](const char* key, const std::optional<double>& v) {
    out << key << "=";
    // Printing uses the stream's default six significant digits, so 2.8 prints as "2.8", and
    // values that differ only beyond that precision compare equal.
    if (v && std::isfinite(*v))
      out << *v;
    else
      out << "null";
    out << " ";
  };
  text("capturedAt", r.captured_at);
  whole("iso", r.iso);
  number("aperture", r.aperture);
  text("shutter", r.shutter);
  number("focalLength", r.focal_length);
  text("lens", r.lens);
  whole("width", r.width);
  whole("height", r.height);
  return out.str();
}

// Every field defaults to nullopt, so a case lists only the fields it expects through designated
// initialisers.
struct Expected {
  std::optional<std::string> captured_at = std::nullopt;
  std::optional<std::uint32_t> iso = std::nullopt;
  std::optional<double> aperture = std::nullopt;
  std::optional<std::string> shutter = std::nullopt;
  std::optional<double> focal_length = std::nullopt;
  std::optional<std::string> lens = std::nullopt;
  std::optional<std::uint32_t> width = std::nullopt;
  std::optional<std::uint32_t> height = std::nullopt;

  // Builds the ExifResult positionally, so the field order here must match ExifResult's own order.
  // Swapped fields of the same type, such as width and height, would still compile.
  ExifResult record() const {
    return {captured_at, iso, aperture, shutter, focal_length, lens, width, height};
  }
};

using Tags = std::map<std::string, std::string>;

// Every tag exiftool reports for each file, keyed "Group1:Name", numbers unformatted (-n). One
// exiftool run reads all files; its "======== path" lines separate them.
std::map<fs::path, Tags> exiftool_tags(const std::vector<fs::path>& files) {
  // -args prints each tag as "-Group:Name=value" on its own line. -n gives raw numbers instead of
  // formatted text, -G1 adds the family-1 group to the name, and -a keeps duplicate tags.
  std::string command = "exiftool -args -n -G1 -a";
  for (const fs::path& file : files) command += " '" + file.string() + "'";
  std::map<fs::path, Tags> tags;
  // stderr is discarded so that warnings never reach the parser as tag lines.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  // Without a pipe the map stays empty, and expect_agrees_with_exiftool then fails on its first
  // assertion.
  if (pipe == nullptr) return tags;
  // exiftool prints "======== path" headers only when given several files. A single-file run
  // therefore files every line under that file from the start. With several files, lines before
  // the first header are dropped because current is still null.
  Tags* current = files.size() == 1 ? &tags[files.front()] : nullptr;
  // A line longer than the buffer is read in pieces: the first piece is stored cut short, and
  // later pieces are dropped unless one happens to start with '-'.
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string entry(line);
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    if (entry.starts_with("======== ")) {
      // The text after the 9-character prefix becomes the key. A caller's tags[files[i]] lookup
      // finds it only when this echoed text equals the caller's path exactly.
      current = &tags[fs::path(entry.substr(9))];
      continue;
    }
    const auto eq = entry.find('=');
    // Only "-Key=Value" lines count. The key runs from after the '-' up to the first '=', so a
    // value may itself contain '='. Example: "-ExifIFD:FNumber=2.8" is stored as key
    // "ExifIFD:FNumber" with value "2.8". emplace keeps the first of any duplicate keys.
    if (current != nullptr && entry.size() > 1 && entry[0] == '-' && eq != std::string::npos)
      current->emplace(entry.substr(1, eq - 1), entry.substr(eq + 1));
  }
  pclose(pipe);
  return tags;
}

// Removes trailing spaces and NUL bytes but only leading spaces. Example: " 1/60 \0" becomes
// "1/60".
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// A number only when strtod consumes the whole text. Examples: "2.8" gives 2.8, "1/250" gives
// nullopt because parsing stops at '/', and "inf" gives infinity, which callers screen out with
// isfinite.
std::optional<double> as_number(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Empty text is rejected explicitly: strtod stops at the terminating NUL, which would otherwise
  // look like a complete parse of 0.
  if (text.empty() || *end != '\0') return std::nullopt;
  return v;
}

// The independent check: every value our summary reports must agree with what exiftool reads for
// the same tag. Where exiftool shows a zero-denominator rational as "inf"/"undef", the summary
// follows its own fixed rules (ISO 0, shutter "n/1") and there is nothing to compare.
void expect_agrees_with_exiftool(const fs::path& file, const Tags& tags, const ExifResult& r) {
  // An ASSERT in a void helper returns only from this helper; the calling test goes on with its
  // next case.
  ASSERT_FALSE(tags.empty()) << "exiftool read nothing from " << file;
  // Returns the value of the first listed key that exiftool reported, trying the keys in order.
  auto first = [&](std::initializer_list<const char*> keys) -> std::optional<std::string> {
    for (const char* key : keys)
      if (auto it = tags.find(key); it != tags.end()) return it->second;
    return std::nullopt;
  };
  // True only when a value exists, parses completely and is neither infinite nor NaN.
  auto finite = [](const std::optional<std::string>& v) {
    return v && as_number(*v) && std::isfinite(*as_number(*v));
  };
  const std::string where = file.filename().string();

  if (r.captured_at) {
    const auto theirs = first({"ExifIFD:DateTimeOriginal"});
    ASSERT_TRUE(theirs) << where;
    // Removing spaces, colons, dashes and 'T' reduces both "2024-05-18T14:03:07" and "2024:05:18
    // 14:03:07" to "20240518140307". The summary's date format therefore does not affect the
    // comparison.
    auto essence = [](std::string s) {
      std::erase_if(s, [](char c) { return c == ' ' || c == ':' || c == '-' || c == 'T'; });
      return s;
    };
    EXPECT_EQ(essence(*r.captured_at), essence(*theirs)) << where;
  }
  if (r.iso) {
    // The summary may have skipped a PhotographicSensitivity of an unusable type for ISOSpeed.
    bool any_finite = false, agrees = false;
    // Passes when either tag parses to the reported ISO, or when neither holds a finite number, as
    // with a 100/0 rational that the summary reports as 0. The cast truncates, so exiftool's
    // 333.33 for 1000/3 matches 333.
    for (const char* key : {"ExifIFD:ISO", "ExifIFD:ISOSpeed"}) {
      const auto theirs = first({key});
      if (!finite(theirs)) continue;
      any_finite = true;
      agrees = agrees || *r.iso == static_cast<std::uint32_t>(*as_number(*theirs));
    }
    EXPECT_TRUE(agrees || !any_finite) << where << ": exiftool reports another ISO than " << *r.iso;
  }
  for (auto [ours, key] :
       {std::pair{r.aperture, "ExifIFD:FNumber"}, std::pair{r.focal_length, "ExifIFD:FocalLength"}}) {
    // Non-finite values of ours are skipped because describe prints them as null. Otherwise the
    // tolerance is relative: 2.8 allows 2.8e-9, while -5.6 allows 1e-9 because max picks 1.0.
    if (!ours || !std::isfinite(*ours)) continue;
    const auto theirs = first({key});
    ASSERT_TRUE(finite(theirs)) << where << " " << key;
    EXPECT_NEAR(*ours, *as_number(*theirs), 1e-9 * std::max(1.0, *ours)) << where << " " << key;
  }
  if (r.shutter) {
    const auto theirs = first({"ExifIFD:ExposureTime"});
    ASSERT_TRUE(theirs) << where;
    if (finite(theirs)) {
      const auto slash = r.shutter->find('/');
      // A fraction is divided out and a decimal is parsed directly. So "10/2500" gives 0.004,
      // "-5/1" gives -5, and "6.6667" lies within 6.7e-4 of exiftool's 6.66666….
      const double ours = slash == std::string::npos ? std::stod(*r.shutter)
                                                     : std::stod(r.shutter->substr(0, slash)) /
                                                           std::stod(r.shutter->substr(slash + 1));
      EXPECT_NEAR(ours, *as_number(*theirs), 1e-4 * std::max(1.0, ours)) << where;
    } else if (!as_number(*theirs)) {
      EXPECT_EQ(*r.shutter, trimmed(*theirs)) << where;  // stored as text
    }
  }
  if (r.lens) {
    // LensInfo is consulted only when exiftool reports no LensModel.
    const auto theirs = first({"ExifIFD:LensModel", "ExifIFD:LensInfo"});
    ASSERT_TRUE(theirs) << where;
    EXPECT_EQ(*r.lens, trimmed(*theirs)) << where;
  }
  for (auto [ours, keys] :
       {std::pair{r.width, std::vector<std::string>{"File:ImageWidth", "PNG:ImageWidth", "RIFF:ImageWidth",
                                                    "ExifIFD:ExifImageWidth", "IFD0:ImageWidth"}},
        std::pair{r.height,
                  std::vector<std::string>{"File:ImageHeight", "PNG:ImageHeight", "RIFF:ImageHeight",
                                           "ExifIFD:ExifImageHeight", "IFD0:ImageHeight"}}}) {
    if (!ours) continue;
    bool found = false;
    // Every listed tag is scanned, so their order does not matter. A size passes if any tag equals
    // it or holds a non-finite value, as with the 9/0 height the summary reports as 0.
    for (const auto& key : keys)
      if (auto it = tags.find(key); it != tags.end())
        found = found || as_number(it->second) == double(*ours) || !finite(it->second);
    EXPECT_TRUE(found) << where << ": exiftool reports no size " << *ours;
  }
}

class ExifTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_ / "locked.jpg", fs::perms::owner_all, ignored);
  }
  // Returns the full path of the written file, ready to pass to extract_exif.
  fs::path write(const std::string& name, const Bytes& bytes) {
    write_file(dir_ / name, bytes);
    return dir_ / name;
  }
  fixtures::TempDir dir_{"exif"};
};

// The "s" literal keeps the trailing NUL inside the string, so the ASCII field carries its
// terminator. A plain char pointer would stop at the first NUL.
const std::string kDate = "2024:05:18 14:03:07\0"s;

// A small JPEG whose EXIF block holds `exif_fields` (and `tiff_fields` in IFD0).
Bytes jpeg(std::vector<Field> exif_fields, std::vector<Field> tiff_fields = {}, int w = 8, int h = 8) {
  // w and h set the JPEG frame size, which the summary reports as width and height: 8 x 8 unless a
  // case overrides it.
  return jpeg_with_exif(make_jpeg(w, h), exif_block(std::move(tiff_fields), std::move(exif_fields)).bytes());
}

// A TIFF-structured file whose IFD0 carries a 2 x 2 RGB picture, so the TIFF decoder reads it.
Bytes tiff_picture(std::vector<Field> exif_fields, bool big_endian) {
  Tiff tiff(big_endian);
  // 12 bytes = 2 x 2 pixels x 3 samples, all of value 100.
  const int pixels = tiff.add_blob(Bytes(12, 100));
  tiff.add_ifd(
      {{shorts(256, {2}), shorts(257, {2}), shorts(258, {8, 8, 8}), shorts(259, {1}), shorts(262, {2}),
        blob_offset(273, pixels), shorts(277, {3}), shorts(278, {2}), longs(279, {12})}});
  // The Exif directory is appended as a second IFD. Its index is known only after add_ifd returns,
  // so IFD0's pointer field is added afterwards.
  const int exif = tiff.add_ifd({std::move(exif_fields)});
  tiff.ifd(0).fields.push_back(pointer(34665, exif));
  return tiff.bytes();
}

// The TIFF structure with another magic number in place of 42.
Bytes with_magic(Bytes tiff, std::uint8_t first, std::uint8_t second) {
  // In a TIFF header, bytes 0-1 hold the byte order and bytes 2-3 the magic number. Overwriting
  // only these keeps the rest of the structure valid.
  tiff[2] = first;
  tiff[3] = second;
  return tiff;
}

// Shared by every "full example" case, so all of them expect the same six values whatever the
// container.
std::vector<Field> full_example() {
  return {rational(33434, 1, 250), rational(33437, 28, 10), shorts(34855, {400}),
          ascii(36867, kDate),     rational(37386, 50, 1),  ascii(42036, "RF50mm F1.8 STM\0"s)};
}

// 8 x 8 matches the default jpeg() size and the 8, 8 passed to make_png and make_webp. The date is
// rewritten with dashes and 'T', and 1/250 stays a fraction.
const Expected kFull{"2024-05-18T14:03:07", 400, 2.8, "1/250", 50.0, "RF50mm F1.8 STM", 8, 8};

// bytes is called once, just before the file is written. The file name's extension matters,
// because raw extensions take their size from the EXIF fields rather than a picture header.
struct Case {
  const char* name;
  const char* file;
  std::function<Bytes()> bytes;
  Expected expected;
};

// Every case is written and read first. exiftool then starts only once to check all files
// together.
TEST_F(ExifTest, SummariesOfTheEdgeCases) {
  const Case cases[] = {
      {"full example in JPEG", "full.jpg", [] { return jpeg(full_example()); }, kFull},
      {"full example in PNG eXIf", "full.png",
       [] { return make_png(8, 8, exif_block({}, full_example()).bytes()); }, kFull},
      {"full example in WebP EXIF", "full.webp",
       [] { return make_webp(8, 8, exif_block({}, full_example()).bytes()); }, kFull},
      {"full example in little-endian TIFF",
       "full.tif",
       [] { return tiff_picture(full_example(), false); },
       {"2024-05-18T14:03:07", 400, 2.8, "1/250", 50.0, "RF50mm F1.8 STM", 2, 2}},
      {"full example in big-endian TIFF",
       "full-mm.tiff",
       [] { return tiff_picture(full_example(), true); },
       {"2024-05-18T14:03:07", 400, 2.8, "1/250", 50.0, "RF50mm F1.8 STM", 2, 2}},
      // Shutter forms.
      {"exposure 30/1",
       "s1.jpg",
       [] { return jpeg({rational(33434, 30, 1)}); },
       {.shutter = "30.0000", .width = 8, .height = 8}},
      {"exposure 5/2",
       "s2.jpg",
       [] { return jpeg({rational(33434, 5, 2)}); },
       {.shutter = "2.5000", .width = 8, .height = 8}},
      {"exposure 1/3 of a minute",
       "s3.jpg",
       [] { return jpeg({rational(33434, 20, 3)}); },
       {.shutter = "6.6667", .width = 8, .height = 8}},
      {"exposure 1/1",
       "s4.jpg",
       [] { return jpeg({rational(33434, 1, 1)}); },
       {.shutter = "1/1", .width = 8, .height = 8}},
      {"exposure 10/2500 kept unreduced",
       "s5.jpg",
       [] { return jpeg({rational(33434, 10, 2500)}); },
       {.shutter = "10/2500", .width = 8, .height = 8}},
      {"exposure 1/0",
       "s6.jpg",
       [] { return jpeg({rational(33434, 1, 0)}); },
       {.shutter = "1/1", .width = 8, .height = 8}},
      {"exposure as text",
       "s7.jpg",
       [] { return jpeg({ascii(33434, " 1/60 \0"s)}); },
       {.shutter = "1/60", .width = 8, .height = 8}},
      {"exposure signed 3/2",
       "s8.jpg",
       [] { return jpeg({srational(33434, 3, 2)}); },
       {.shutter = "1.5000", .width = 8, .height = 8}},
      {"exposure signed -5/1",
       "s9.jpg",
       [] { return jpeg({srational(33434, -5, 1)}); },
       {.shutter = "-5/1", .width = 8, .height = 8}},
      {"exposure as SHORT", "s10.jpg", [] { return jpeg({shorts(33434, {2})}); }, {.width = 8, .height = 8}},
      // ISO chain.
      {"ISOSpeed when PhotographicSensitivity is missing",
       "i1.jpg",
       [] { return jpeg({longs(34867, {800})}); },
       {.iso = 800, .width = 8, .height = 8}},
      {"ISOSpeed when PhotographicSensitivity has another type",
       "i2.jpg",
       [] {
         // The ASCII value of the first ISO tag is not used as a number, so the summary falls back
         // to the LONG 800.
         return jpeg({ascii(34855, "400\0"s), longs(34867, {800})});
       },
       {.iso = 800, .width = 8, .height = 8}},
      {"ISO rational 100/0",
       "i3.jpg",
       [] { return jpeg({rational(34855, 100, 0)}); },
       {.iso = 0, .width = 8, .height = 8}},
      {"ISO rational 1000/3",
       "i4.jpg",
       [] { return jpeg({rational(34855, 1000, 3)}); },
       {.iso = 333, .width = 8, .height = 8}},
      {"no ISO",
       "i5.jpg",
       [] { return jpeg({rational(33437, 4, 1)}); },
       {.aperture = 4.0, .width = 8, .height = 8}},
      // Numbers.
      {"FNumber 0/0", "n1.jpg", [] { return jpeg({rational(33437, 0, 0)}); }, {.width = 8, .height = 8}},
      {"focal length SHORT and signed FNumber",
       "n2.jpg",
       [] {
         // A negative signed rational is reported as it stands (-5.6), and a SHORT focal length
         // becomes 35.0.
         return jpeg({srational(33437, -56, 10), shorts(37386, {35})});
       },
       {.aperture = -5.6, .focal_length = 35.0, .width = 8, .height = 8}},
      // Dates.
      {"date without time",
       "d1.jpg",
       [] { return jpeg({ascii(36867, "2024:05:18\0"s)}); },
       {.captured_at = "2024:05:18", .width = 8, .height = 8}},
      {"date with dashes",
       "d2.jpg",
       [] { return jpeg({ascii(36867, "2024-05-18 14:03:07\0"s)}); },
       {.captured_at = "2024-05-18T14:03:07", .width = 8, .height = 8}},
      {"blank date",
       "d3.jpg",
       [] { return jpeg({ascii(36867, "    :  :     :  :  \0"s)}); },
       {.captured_at = ":  :     :  :", .width = 8, .height = 8}},
      {"date with two spaces",
       "d4.jpg",
       [] { return jpeg({ascii(36867, "2024:05:18  14:03:07\0"s)}); },
       {.captured_at = "2024:05:18  14:03:07", .width = 8, .height = 8}},
      {"date in the thumbnail directory only",
       "d5.jpg",
       [] {
         // The date is given only as the third exif_block argument, the thumbnail directory in
         // this case's terms, and the expectation shows it is not reported.
         return jpeg_with_exif(make_jpeg(8, 8),
                               exif_block({shorts(274, {1})}, {}, {ascii(36867, kDate)}).bytes());
       },
       {.width = 8, .height = 8}},
      // Lens text.
      {"lens with trailing NULs and spaces",
       "l1.jpg",
       [] { return jpeg({ascii(42036, " 50mm f/1.4  \0\0\0"s)}); },
       {.lens = "50mm f/1.4", .width = 8, .height = 8}},
      {"lens not valid UTF-8",
       "l2.jpg",
       [] {
         // A lens that is not valid UTF-8 is dropped entirely, while the ISO in the same block is
         // still read.
         return jpeg({ascii(42036, "Lens \xff\xfe\0"s), shorts(34855, {200})});
       },
       {.iso = 200, .width = 8, .height = 8}},
      {"lens as UTF-8",
       "l3.jpg",
       [] {
         return jpeg({ascii(42036,
                            "Objektiv f\xc3\xbcr Stra\xc3\x9f"
                            "e\0"s)});
       },
       {.lens = "Objektiv f\u00fcr Stra\u00dfe", .width = 8, .height = 8}},
      {"lens of white space only",
       "l4.jpg",
       [] { return jpeg({ascii(42036, " \u3000 \0"s)}); },
       {.width = 8, .height = 8}},
      {"lens focal and aperture range (tag 42034) as rationals",
       "l5.jpg",
       [] {
         // Four rationals (24/1, 70/1, 28/10, 28/10) in tag 42034 yield no lens text. Only ASCII
         // in that tag counts, as the next case shows.
         return jpeg({numbers(42034, kRational, {24, 1, 70, 1, 28, 10, 28, 10})});
       },
       {.width = 8, .height = 8}},
      {"lens text in tag 42034",
       "l6.jpg",
       [] { return jpeg({ascii(42034, "Old Lens\0"s)}); },
       {.lens = "Old Lens", .width = 8, .height = 8}},
      // Pixel size.
      {"header over EXIF",
       "z1.jpg",
       [] {
         // For a .jpg, the 300 x 200 frame wins over the 6000 x 4000 in the Exif directory.
         return jpeg({longs(40962, {6000}), longs(40963, {4000})}, {}, 300, 200);
       },
       {.width = 300, .height = 200}},
      {"raw extension takes PixelXDimension",
       "z2.dng",
       [] {
         // A bare TIFF block under a raw extension: the Exif dimensions beat IFD0's 160 x 120, and
         // a SHORT height is read like a LONG width.
         return exif_block({shorts(256, {160}), shorts(257, {120})},
                           {longs(40962, {6000}), shorts(40963, {4000})})
             .bytes();
       },
       {.width = 6000, .height = 4000}},
      {"raw extension falls back to ImageWidth, each side on its own",
       "z3.nef",
       [] {
         // Only the width is in the Exif directory, so the height alone falls back to IFD0's 3000.
         return exif_block({shorts(256, {5000}), longs(257, {3000})}, {longs(40962, {6000})}).bytes();
       },
       {.width = 6000, .height = 3000}},
      {"raw extension with a rational size",
       "z4.arw",
       [] {
         // Rational sizes are divided out: 4000/2 gives 2000 and 9/0 gives 0.
         return exif_block({rational(256, 4000, 2), rational(257, 9, 0)}, {}).bytes();
       },
       {.width = 2000, .height = 0}},
      {"thumbnail size is never used",
       "z5.dng",
       [] {
         // The only size fields sit in the thumbnail directory, so nothing is reported and every
         // field is null.
         return exif_block({shorts(274, {1})}, {}, {shorts(256, {160}), shorts(257, {120})}).bytes();
       },
       {}},
      {"full example in HEIF",
       "full.heic",
       [] { return heif_like(exif_block({}, full_example()).bytes()); },
       {"2024-05-18T14:03:07", 400, 2.8, "1/250", 50.0, "RF50mm F1.8 STM", std::nullopt, std::nullopt}},
      {"HEIF brand only among the compatible ones",
       "compat.heif",
       [] { return heif_like(exif_block({}, {shorts(34855, {50})}).bytes(), "avif\0\0\0\0miafmsf1"s); },
       {.iso = 50}},
      {"HEIF brand missing from the file-type box",
       "heic-only.heic",
       [] { return heif_like(exif_block({}, {shorts(34855, {50})}).bytes(), "heic\0\0\0\0"s); },
       {}},
      {"ISO base-media file of another brand",
       "video.heic",
       [] { return heif_like(exif_block({}, {shorts(34855, {50})}).bytes(), "mp42\0\0\0\0isommp41"s); },
       {}},
      // Camera raw containers that are not TIFF-structured.
      {"CR3",
       "camera.cr3",
       [] {
         // The size comes from the 8192 x 5464 fields, not from the 16 x 12 preview JPEG embedded
         // in the container.
         return cr3_like({ascii(271, "Canon\0"s), shorts(256, {8192}), shorts(257, {5464})}, full_example(),
                         make_jpeg(16, 12), 16, 12);
       },
       {"2024-05-18T14:03:07", 400, 2.8, "1/250", 50.0, "RF50mm F1.8 STM", 8192, 5464}},
      {"RAF",
       "camera.raf",
       [] {
         return raf_like(jpeg_with_exif(
             make_jpeg(64, 48),
             exif_block({}, {shorts(34855, {200}), longs(40962, {64}), longs(40963, {48})}).bytes()));
       },
       {.iso = 200, .width = 64, .height = 48}},
      {"DNG",
       "camera.dng",
       [] { return dng_like(make_jpeg(32, 24), 32, 24, full_example()); },
       {"2024-05-18T14:03:07", 400, 2.8, "1/250", 50.0, "RF50mm F1.8 STM", 32, 24}},
      // TIFF variants with magic numbers of their own are not TIFF files: nothing is read.
      {"ORF",
       "camera.orf",
       [] {
         // Only the magic number differs from a valid TIFF block, yet the expectation is an
         // all-null record.
         return with_magic(
             exif_block({shorts(256, {4000}), shorts(257, {3000})}, {shorts(34855, {400})}).bytes(), 'R',
             'O');
       },
       {}},
      {"RW2",
       "camera.rw2",
       [] {
         return with_magic(
             exif_block({shorts(256, {4000}), shorts(257, {3000})}, {shorts(34855, {400})}).bytes(), 0x55, 0);
       },
       {}},
      // EXIF tags count only in the Exif directory, TIFF tags only in IFD0.
      {"DateTimeOriginal and ISO written into IFD0",
       "ifd0-date.jpg",
       [] {
         // Date and ISO placed in IFD0 instead of the Exif directory are ignored.
         return jpeg({}, {ascii(36867, kDate), shorts(34855, {400})});
       },
       {.width = 8, .height = 8}},
      {"ImageWidth written into the Exif directory",
       "exif-width.nef",
       [] {
         // For a raw extension, size fields in the Exif directory count only under their own tag
         // numbers, so nothing is reported here.
         return exif_block({}, {shorts(256, {5000}), shorts(257, {3000})}).bytes();
       },
       {}},
      {"raw extension without readable EXIF", "z6.cr3", [] { return Bytes(64, 0x42); }, {}},
      // Files without EXIF and containers that are not read.
      {"JPEG without EXIF", "e1.jpg", [] { return make_jpeg(12, 7); }, {.width = 12, .height = 7}},
      {"PNG without EXIF", "e2.png", [] { return make_png(5, 9); }, {.width = 5, .height = 9}},
      {"WebP without EXIF", "e3.webp", [] { return make_webp(6, 4); }, {.width = 6, .height = 4}},
      {"GIF is not a container that is read",
       "e4.gif",
       [] {
         Bytes b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
         return b;
       },
       {}},
      {"empty file", "e5.jpg", [] { return Bytes{}; }, {}},
      {"JPEG content under a PNG name",
       "e6.png",
       [] { return jpeg(full_example()); },
       {"2024-05-18T14:03:07", 400, 2.8, "1/250", 50.0, "RF50mm F1.8 STM", std::nullopt, std::nullopt}},
  };
  // files and results are filled in the same order as cases, so one index addresses all three
  // later.
  std::vector<fs::path> files;
  std::vector<ExifResult> results;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's generator runs here, and the file lands in the test's directory under the case's
    // name.
    const fs::path file = write(c.file, c.bytes());
    auto result = extract_exif(file.string());
    // An empty file, a GIF and mismatched content are all expected to succeed with nulls. Only
    // path problems are errors (see PathErrors).
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(describe(*result), describe(c.expected.record()));
    files.push_back(file);
    results.push_back(*result);
  }
  // One exiftool run over every file; lookups by files[i] depend on exiftool echoing each path
  // exactly.
  auto tags = exiftool_tags(files);
  // i indexes cases, files and results alike because all three were filled in the same loop.
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // exiftool finds nothing at all in an empty file; there is nothing to compare either.
    if (describe(results[i]) != describe(ExifResult{}))
      expect_agrees_with_exiftool(files[i], tags[files[i]], results[i]);
  }
}

// Fixtures whose every metadata byte exiftool wrote, on pictures without EXIF of each container.
TEST_F(ExifTest, ReadsWhatExiftoolWrote) {
  // Each base starts without EXIF; exiftool adds every metadata byte below.
  const std::pair<const char*, Bytes> bases[] = {
      {"tool.jpg", make_jpeg(40, 30)},
      {"tool.png", make_png(40, 30)},
      {"tool.webp", make_webp(40, 30)},
      {"tool.tif", tiff_picture({shorts(41990, {0})}, false)},
  };
  for (const auto& [name, bytes] : bases) {
    SCOPED_TRACE(name);
    const fs::path file = write(name, bytes);
    // Writes six tags in one run. -overwrite_original stops exiftool from leaving a "_original"
    // backup beside the file.
    const std::string command =
        "exiftool -q -overwrite_original -DateTimeOriginal='2023:12:24 18:30:00' -ISO=1600 "
        "-FNumber=1.4 -ExposureTime=1/125 -FocalLength=85 "
        "-LensModel='Sigma 85mm F1.4 DG HSM | Art' '" +
        file.string() + "'";
    // std::system returns 0 only when exiftool ran and exited successfully.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto result = extract_exif(file.string());
    ASSERT_TRUE(result.ok()) << result.error();
    // The TIFF base is the 2 x 2 picture from tiff_picture; the others are 40 x 30.
    const bool tiff = std::string_view(name).ends_with(".tif");
    const Expected expected{
        "2023-12-24T18:30:00", 1600,           1.4, "1/125", 85.0, "Sigma 85mm F1.4 DG HSM | Art",
        tiff ? 2u : 40u,       tiff ? 2u : 30u};
    EXPECT_EQ(describe(*result), describe(expected.record()));
    expect_agrees_with_exiftool(file, exiftool_tags({file})[file], *result);
  }

  // An exposure of 2 seconds is expected as the decimal "2.0000", and ISO 64000 has to come from
  // ISOSpeed alone.
  const fs::path longer = write("long.jpg", make_jpeg(16, 16));
  ASSERT_EQ(std::system(
                ("exiftool -q -overwrite_original -ExposureTime=2 -ISOSpeed=64000 '" + longer.string() + "'")
                    .c_str()),
            0);
  auto result = extract_exif(longer.string());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(describe(*result),
            describe(Expected{.iso = 64000, .shutter = "2.0000", .width = 16, .height = 16}.record()));
  expect_agrees_with_exiftool(longer, exiftool_tags({longer})[longer], *result);
}

// A compact camera's JPEG, edited once, with Sony maker notes and an XMP packet Exiv2 cannot parse.
TEST_F(ExifTest, RealCameraFile) {
  // Depends on a photo installed by a system package; the assertion names the package when the
  // file is absent.
  const fs::path file = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
  ASSERT_TRUE(fs::exists(file)) << "package mate-backgrounds is missing";
  auto result = extract_exif(file.string());
  ASSERT_TRUE(result.ok()) << result.error();
  // No lens is expected, and the size is the picture's 5640 x 3172.
  EXPECT_EQ(
      describe(*result),
      describe(Expected{"2020-02-19T16:35:05", 125, 3.5, "1/80", 8.8, std::nullopt, 5640, 3172}.record()));
  expect_agrees_with_exiftool(file, exiftool_tags({file})[file], *result);
}

// Through the page's bridge: all eight keys in order, a non-finite aperture as null, errors as strings.
TEST_F(ExifTest, AnswersThroughTheDispatcher) {
  // The fields cover a 0/0 FNumber, an ISO of 640 and a lens text containing double quotes, in a
  // 20 x 10 frame.
  const fs::path file =
      write("bridge.jpg",
            jpeg({rational(33437, 0, 0), shorts(34855, {640}), ascii(42036, "Tele \"200\"\0"s)}, {}, 20, 10));
  const fs::path missing = dir_ / "gone.jpg";
  const struct {
    std::string path;
    bool ok;
    std::string json;
  } cases[] = {
      {file.string(), true,
       R"({"capturedAt":null,"iso":640,"aperture":null,"shutter":null,"focalLength":null,"lens":"Tele \"200\"","width":20,"height":10})"},
      {missing.string(), false,
       "\"Failed to resolve source path for EXIF extraction (" + missing.string() +
           "): No such file or directory (os error 2)\""},
  };
  for (const auto& c : cases) {
    std::vector<CommandAnswer> answers;
    const std::string body = "{\"path\":\"" + c.path + "\"}";
    // dispatch_command is expected to accept the command and call the callback exactly once with
    // the answer.
    ASSERT_TRUE(dispatch_command({"extract_exif", JsonBody{body}},
                                 [&](CommandAnswer a) { answers.push_back(std::move(a)); }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].ok, c.ok);
    EXPECT_EQ(answers[0].json, c.json);
  }
}

TEST_F(ExifTest, PathErrors) {
  const fs::path missing = dir_ / "missing.jpg";
  // A named pipe with an image-like name, which is rejected with the same message as the
  // directory.
  ASSERT_EQ(mkfifo((dir_ / "pipe.jpg").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.jpg");
  // A path of spaces only counts as empty. A directory and a FIFO share the "requires a file path"
  // message.
  const std::pair<std::string, std::string> cases[] = {
      {"  ", "EXIF extraction requires a non-empty path."},
      {missing.string(), "Failed to resolve source path for EXIF extraction (" + missing.string() +
                             "): No such file or directory (os error 2)"},
      {(dir_ / "folder.jpg").string(),
       "EXIF extraction requires a file path, but received " + (dir_ / "folder.jpg").string()},
      {(dir_ / "pipe.jpg").string(),
       "EXIF extraction requires a file path, but received " + (dir_ / "pipe.jpg").string()},
  };
  for (const auto& [path, message] : cases) {
    auto result = extract_exif(path);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error(), message);
  }
}

TEST_F(ExifTest, FileThatCannotBeOpened) {
  const fs::path locked = write("locked.jpg", jpeg(full_example()));
  // The directory is opened to everyone so that an unprivileged user can reach the file and be
  // refused only by the file's own permissions.
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(locked, fs::perms::none);
  // The lambda returns an empty string when the expected open error appears, and otherwise a
  // description of what happened instead.
  EXPECT_TRUE(fixtures::holds_for_unprivileged_user([&]() -> std::string {
    auto result = extract_exif(locked.string());
    const std::string expected =
        "Failed to open image for EXIF extraction (" + locked.string() + "): Permission denied (os error 13)";
    return !result.ok() && result.error() == expected ? ""
           : result.ok()                              ? "the file was read"
                                                      : result.error();
  }));
}

}  // namespace
}  // namespace zarvo
