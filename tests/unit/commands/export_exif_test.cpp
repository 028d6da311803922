// The export carries its source's capture metadata, rewritten for the export: orientation 1, its
// own size, no thumbnail, no maker notes, in one APP1 segment right after the JFIF header.

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "commands/extract_exif.hpp"
#include "commands/render_jpeg_export.hpp"
#include "unit/commands/exif_fixtures.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

using namespace fixtures;

constexpr std::uint32_t kWidth = 48, kHeight = 32;
constexpr std::size_t kLargestPayload = 65533;  // one segment's, "Exif\0\0" included
constexpr std::uint16_t kFillerTag = 0xea80;    // a vendor's private tags, unknown to every reader

const std::string kNeutralParams = R"(["color",0,0,0,0,0,0,0,0,0,0,0,["as_shot",6500,0],{"composite":[]},)"
                                   R"([[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";

// What a wedding camera records, as Exiv2 reads it back, by key.
const std::map<std::string, std::string> kCapture = {
    {"Exif.Image.DateTime", "2024:05:18 18:30:00"},
    {"Exif.Photo.DateTimeOriginal", "2024:05:18 14:03:07"},
    {"Exif.Photo.DateTimeDigitized", "2024:05:18 14:03:07"},
    {"Exif.Photo.SubSecTimeOriginal", "25"},
    {"Exif.Photo.OffsetTimeOriginal", "+02:00"},
    {"Exif.Image.Make", "Zarvo Optics"},
    {"Exif.Image.Model", "ZX-1"},
    {"Exif.Photo.BodySerialNumber", "4012345"},
    {"Exif.Photo.LensMake", "Zarvo Optics"},
    {"Exif.Photo.LensModel", "ZX 50mm f/1.8"},
    {"Exif.Photo.ISOSpeedRatings", "400"},
    {"Exif.Photo.FNumber", "28/10"},
    {"Exif.Photo.ExposureTime", "1/250"},
    {"Exif.Photo.FocalLength", "50/1"},
    {"Exif.Photo.ExposureBiasValue", "-1/3"},
    {"Exif.Photo.Flash", "16"},
    {"Exif.GPSInfo.GPSLatitudeRef", "N"},
    {"Exif.GPSInfo.GPSLatitude", "48/1 12/1 30/1"},
    {"Exif.GPSInfo.GPSLongitudeRef", "E"},
    {"Exif.GPSInfo.GPSLongitude", "16/1 22/1 0/1"},
    {"Exif.Image.Artist", "Mara Weiss"},
    {"Exif.Image.Copyright", "(c) 2024 Mara Weiss"},
    {"Exif.Image.ImageDescription", "First dance"},
    {"Exif.Photo.ImageUniqueID", "0123456789abcdef0123456789abcdef"},
};

struct Source {
  std::uint16_t orientation = 1;      // 0: no tag
  std::size_t maker_note_bytes = 64;  // 0: none
  bool thumbnail = true;
  bool stored_size = true;  // the camera's pixel size, which the export replaces, and print resolution
  bool fill = false;        // vendor fields that bring the source's segment to the limit
};

Exiv2::ExifData source_exif(const Source& source) {
  Exiv2::ExifData data;
  for (const auto& [key, value] : kCapture) {
    Exiv2::Exifdatum& datum = data[key];
    datum.setValue(value);
  }
  if (source.orientation != 0) data["Exif.Image.Orientation"] = source.orientation;
  if (source.stored_size) {
    data["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    data["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    data["Exif.Image.ResolutionUnit"] = std::uint16_t{2};
    data["Exif.Photo.PixelXDimension"] = std::uint32_t{6000};
    data["Exif.Photo.PixelYDimension"] = std::uint32_t{4000};
  }
  if (source.maker_note_bytes != 0) {
    Exiv2::DataValue maker_note(Exiv2::undefined);
    const std::vector<Exiv2::byte> note(source.maker_note_bytes, 0x5a);
    maker_note.read(note.data(), static_cast<long>(note.size()));
    data.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &maker_note);
  }
  if (source.thumbnail) {
    const std::string thumbnail = encode_jpeg(16, 16, 3, solid(16, 16, {9, 9, 9}).data());
    Exiv2::ExifThumb(data).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                                            static_cast<long>(thumbnail.size()));
  }
  return data;
}

Exiv2::Blob encode_tiff(const Exiv2::ExifData& data) {
  Exiv2::Blob tiff;
  Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, data);
  return tiff;
}

// The source JPEG with its EXIF segment, built by Exiv2 and written by libjpeg's marker writer.
std::string source_jpeg(const Source& source) {
  Exiv2::ExifData data = source_exif(source);
  if (source.fill) {
    // Vendor fields below the sizes at which Exiv2 itself leaves fields out, so the choice of
    // what goes is the export's own. Exiv2 pads its structure to an even size.
    const auto add_filler = [&](std::uint16_t tag, std::size_t bytes) {
      Exiv2::DataValue filler(Exiv2::undefined);
      const std::vector<Exiv2::byte> content(bytes, static_cast<Exiv2::byte>(tag));
      filler.read(content.data(), static_cast<long>(content.size()));
      data.add(Exiv2::ExifKey(tag, "Photo"), &filler);
    };
    constexpr std::size_t kFullest = kLargestPayload - 7;
    std::uint16_t tag = kFillerTag;
    while (encode_tiff(data).size() + 12 + 3000 <= kFullest) add_filler(tag++, 3000);
    add_filler(tag, kFullest - 12 - encode_tiff(data).size());
  }
  Exiv2::Blob payload = {'E', 'x', 'i', 'f', 0, 0};
  const Exiv2::Blob tiff = encode_tiff(data);
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  EXPECT_LE(payload.size(), kLargestPayload);
  if (source.fill) {
    EXPECT_EQ(payload.size(), kLargestPayload - 1) << "the fixture fills its segment";
  }
  return encode_jpeg(kWidth, kHeight, 3, solid(kWidth, kHeight, {120, 90, 60}).data(), 95, false,
                     [&](jpeg_compress_struct& cinfo) {
                       jpeg_write_marker(&cinfo, JPEG_APP0 + 1, payload.data(),
                                         static_cast<unsigned int>(payload.size()));
                     });
}

Exiv2::ExifData read_exif(const fs::path& file) {
  auto image = Exiv2::ImageFactory::open(file.native());
  image->readMetadata();
  return image->exifData();
}

std::map<std::string, std::string> values_of(const Exiv2::ExifData& data) {
  std::map<std::string, std::string> values;
  for (const Exiv2::Exifdatum& datum : data) values[datum.key()] = datum.toString();
  return values;
}

std::size_t fillers(const std::map<std::string, std::string>& values) {
  return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [](const auto& entry) {
    const std::string& key = entry.first;
    return (key.starts_with("Exif.Photo.0x") || key.starts_with("Exif.Image.0x")) &&
           std::stoul(key.substr(13), nullptr, 16) >= kFillerTag;
  }));
}

// The length field of the segment after the JFIF header: both segments' own lengths count themselves.
std::size_t segment_length(const std::string& jpeg, std::size_t at) {
  return (std::size_t{static_cast<unsigned char>(jpeg[at + 2])} << 8) |
         static_cast<unsigned char>(jpeg[at + 3]);
}
std::size_t app1_length(const std::string& jpeg) { return segment_length(jpeg, 4 + segment_length(jpeg, 2)); }

struct Density {
  int unit, x, y;
  bool operator==(const Density&) const = default;
};

// The unit and densities of the JFIF header: after "FF E0", its length, "JFIF\0" and the version.
Density jfif_density(const std::string& jpeg) {
  const auto byte = [&](std::size_t at) { return static_cast<int>(static_cast<unsigned char>(jpeg.at(at))); };
  EXPECT_EQ(jpeg.substr(6, 5), std::string("JFIF\0", 5));
  return {byte(13), byte(14) << 8 | byte(15), byte(16) << 8 | byte(17)};
}

std::string exiftool(const fs::path& file) {
  const fs::path listing = file.parent_path() / "exiftool.txt";
  const std::string command = "exiftool -S -n -a -G1 '" + file.native() + "' > '" + listing.native() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_file(listing);
}

TEST(ExportExif, TheExportCarriesTheCaptureMetadataRewrittenForItself) {
  TempDir dir("export-exif");
  const struct {
    std::string name;
    Source source;
    std::uint32_t width, height;
  } cases[] = {
      {"tagged.jpg", {}, kWidth, kHeight},
      {"turned.jpg", {.orientation = 6}, kHeight, kWidth},
      // Maker notes that take nearly the whole segment are left behind; the rest fits.
      {"maker-notes.jpg", {.maker_note_bytes = 62'000, .thumbnail = false}, kWidth, kHeight},
      // The export's own fields do not fit beside vendor fields that fill the segment: one of those goes.
      {"full.jpg",
       {.orientation = 0, .maker_note_bytes = 0, .thumbnail = false, .stored_size = false, .fill = true},
       kWidth,
       kHeight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir / c.name, source_jpeg(c.source));
    const Exiv2::ExifData stored = read_exif(dir / c.name);
    ASSERT_EQ(stored.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote")) != stored.end(),
              c.source.maker_note_bytes != 0)
        << "the fixture's maker note";
    auto exported = render_jpeg_export((dir / c.name).native(), kNeutralParams);
    ASSERT_TRUE(exported.ok()) << exported.error();
    ASSERT_EQ(exported->width, c.width);

    // The JFIF header first, then the EXIF segment.
    const std::string bytes = read_file(exported->path);
    ASSERT_EQ(bytes.substr(2, 2), "\xff\xe0");
    const std::size_t app1 = 4 + segment_length(bytes, 2);
    EXPECT_EQ(bytes.substr(app1, 2), "\xff\xe1");
    EXPECT_EQ(bytes.substr(app1 + 4, 6), std::string("Exif\0\0", 6));

    const std::map<std::string, std::string> values = values_of(read_exif(exported->path));
    for (const auto& [key, value] : kCapture) {
      const auto found = values.find(key);
      EXPECT_TRUE(found != values.end() && found->second == value) << key;
    }
    EXPECT_EQ(values.at("Exif.Image.Orientation"), "1");
    EXPECT_EQ(values.at("Exif.Photo.PixelXDimension"), std::to_string(c.width));
    EXPECT_EQ(values.at("Exif.Photo.PixelYDimension"), std::to_string(c.height));
    for (const auto& [key, value] : values) {
      EXPECT_FALSE(key.starts_with("Exif.Thumbnail.")) << key;
      EXPECT_NE(key, "Exif.Photo.MakerNote");
    }
    // The print resolution stays, and the JFIF header states it too.
    if (c.source.stored_size) {
      EXPECT_EQ(values.at("Exif.Image.XResolution"), "300/1");
      EXPECT_EQ(values.at("Exif.Image.YResolution"), "300/1");
      EXPECT_EQ(values.at("Exif.Image.ResolutionUnit"), "2");
      EXPECT_EQ(jfif_density(bytes), (Density{1, 300, 300}));
    } else {
      EXPECT_EQ(values.count("Exif.Image.XResolution"), 0u);
      EXPECT_EQ(jfif_density(bytes), (Density{0, 1, 1}));
    }
    EXPECT_LE(app1_length(bytes) - 2, kLargestPayload);
    EXPECT_EQ(fillers(values), fillers(values_of(stored)) - (c.source.fill ? 1 : 0));

    // The summary of the export: the capture's values and the export's own size.
    auto summary = extract_exif(exported->path);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->captured_at, "2024-05-18T14:03:07");
    EXPECT_EQ(summary->iso, 400u);
    EXPECT_EQ(summary->aperture, 2.8);
    EXPECT_EQ(summary->shutter, "1/250");
    EXPECT_EQ(summary->focal_length, 50.0);
    EXPECT_EQ(summary->lens, "ZX 50mm f/1.8");
    EXPECT_EQ(summary->width, c.width);
    EXPECT_EQ(summary->height, c.height);

    // An independent reader agrees, and finds neither a thumbnail nor maker notes.
    const std::string listing = exiftool(exported->path);
    for (const std::string& line : std::vector<std::string>{
             "[IFD0] Orientation: 1", "[ExifIFD] DateTimeOriginal: 2024:05:18 14:03:07",
             "[ExifIFD] SubSecTimeOriginal: 25", "[ExifIFD] OffsetTimeOriginal: +02:00",
             "[IFD0] Copyright: (c) 2024 Mara Weiss", "[GPS] GPSLatitude: 48.2083333333333",
             "[ExifIFD] ExifImageWidth: " + std::to_string(c.width)})
      EXPECT_NE(listing.find(line + "\n"), std::string::npos) << line << "\n" << listing;
    EXPECT_EQ(listing.find("[IFD1]"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("MakerNote"), std::string::npos) << listing;
  }
}

TEST(ExportExif, TheJfifDensityFollowsThePrintResolution) {
  TempDir dir("export-density");
  const struct {
    std::string what;
    Exiv2::URational x, y;
    int unit;  // 0: no ResolutionUnit, which means inches
    Density expected;
  } cases[] = {
      {"dots per inch", {300, 1}, {300, 1}, 2, {1, 300, 300}},
      {"dots per centimetre", {118, 1}, {118, 1}, 3, {2, 118, 118}},
      {"no unit given: inches", {72, 1}, {72, 1}, 0, {1, 72, 72}},
      {"no absolute unit: an aspect ratio", {1, 1}, {2, 1}, 1, {0, 1, 2}},
      {"a fraction rounded", {2999, 10}, {3001, 10}, 2, {1, 300, 300}},
      {"beyond what JFIF can state", {100000, 1}, {100000, 1}, 2, {0, 1, 1}},
      {"a zero denominator", {300, 0}, {300, 1}, 2, {0, 1, 1}},
      {"a unit EXIF does not define", {300, 1}, {300, 1}, 7, {0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Exiv2::ExifData data;
    data["Exif.Photo.DateTimeOriginal"] = "2024:05:18 14:03:07";
    data["Exif.Image.XResolution"] = c.x;
    data["Exif.Image.YResolution"] = c.y;
    if (c.unit != 0) data["Exif.Image.ResolutionUnit"] = static_cast<std::uint16_t>(c.unit);
    Exiv2::Blob payload = {'E', 'x', 'i', 'f', 0, 0};
    const Exiv2::Blob tiff = encode_tiff(data);
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    write_bytes(dir / "photo.jpg", encode_jpeg(kWidth, kHeight, 3, solid(kWidth, kHeight, {9, 9, 9}).data(),
                                               90, false, [&](jpeg_compress_struct& cinfo) {
                                                 jpeg_write_marker(&cinfo, JPEG_APP0 + 1, payload.data(),
                                                                   static_cast<unsigned int>(payload.size()));
                                               }));
    auto exported = render_jpeg_export((dir / "photo.jpg").native(), kNeutralParams);
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(jfif_density(read_file(exported->path)), c.expected);
    // The EXIF keeps the source's resolution as it was, whatever the JFIF header can say of it.
    const auto values = values_of(read_exif(exported->path));
    EXPECT_EQ(values.at("Exif.Image.XResolution"), data["Exif.Image.XResolution"].toString());
  }
}

// Hundreds of vendor fields share one value in the source, so its segment fits but the export's,
// where each field has its own copy, does not. The capture date comes padded to a length larger
// than any vendor field's copy, as writers that reserve room leave it: ranking by size alone would
// leave the date out first. It must stay, with the camera, lens, print resolution and details,
// while vendor fields go.
std::string padded(std::string text, std::size_t length) {
  text.resize(length, '\0');
  return text;
}

TEST(ExportExif, FieldsSharingValuesAreLeftOutByRankAndTheCaptureDateStays) {
  using fixtures::Field;
  constexpr int kPerDirectory = 250;  // Exiv2 reads no directory of more than 256 entries
  constexpr std::size_t kSharedBytes = 150;
  constexpr std::size_t kPaddedDate = 1000;
  fixtures::Tiff tiff;
  const int shared = tiff.add_blob(fixtures::Bytes(kSharedBytes, 'v'));
  const auto sharers = [&](std::uint16_t first_tag, std::vector<Field> fields) {
    for (std::uint16_t tag = first_tag; fields.size() < kPerDirectory; ++tag) {
      Field vendor = fixtures::blob_offset(tag, shared);
      vendor.type = fixtures::kUndefined;
      vendor.claimed_count = kSharedBytes;
      fields.push_back(vendor);
    }
    return fields;
  };
  const int ifd0 = tiff.add_ifd({sharers(
      kFillerTag, {fixtures::ascii(0x010f, "Zarvo Optics\0"s), fixtures::ascii(0x0110, "ZX-1\0"s),
                   fixtures::rational(0x011a, 300, 1), fixtures::rational(0x011b, 300, 1),
                   fixtures::shorts(0x0128, {2}), fixtures::ascii(0x8298, "(c) 2024 Mara Weiss\0"s)})});
  const int exif = tiff.add_ifd(
      {sharers(kFillerTag + kPerDirectory,
               {fixtures::ascii(0x9003, padded("2024:05:18 14:03:07", kPaddedDate)),
                fixtures::ascii(0xa434, "ZX 50mm f/1.8\0"s), fixtures::rational(0x829a, 1, 250)})});
  tiff.ifd(ifd0).fields.push_back(fixtures::pointer(34665, exif));
  const std::size_t source_fillers = 2 * kPerDirectory - 9;
  const fixtures::Bytes block = tiff.bytes();
  ASSERT_LE(block.size() + 6, kLargestPayload) << "the source's own segment fits";

  TempDir dir("export-shared");
  const fs::path source = dir / "shared.jpg";
  const fixtures::Bytes jpeg = fixtures::jpeg_with_exif(fixtures::make_jpeg(kWidth, kHeight), block);
  write_bytes(source, std::string(jpeg.begin(), jpeg.end()));
  const auto stored = values_of(read_exif(source));
  ASSERT_EQ(fillers(stored), source_fillers) << "Exiv2 reads every sharer";

  auto exported = render_jpeg_export(source.native(), kNeutralParams);
  ASSERT_TRUE(exported.ok()) << exported.error();
  const std::string bytes = read_file(exported->path);
  EXPECT_LE(app1_length(bytes) - 2, kLargestPayload);
  const auto values = values_of(read_exif(exported->path));
  for (const auto& [key, value] : std::map<std::string, std::string>{
           {"Exif.Photo.DateTimeOriginal", "2024:05:18 14:03:07"},
           {"Exif.Image.Make", "Zarvo Optics"},
           {"Exif.Image.Model", "ZX-1"},
           {"Exif.Photo.LensModel", "ZX 50mm f/1.8"},
           {"Exif.Image.XResolution", "300/1"},
           {"Exif.Image.Copyright", "(c) 2024 Mara Weiss"},
           {"Exif.Photo.ExposureTime", "1/250"},
       }) {
    const auto found = values.find(key);
    EXPECT_TRUE(found != values.end() && found->second == value) << key;
  }
  const std::size_t kept = fillers(values);
  EXPECT_GT(kept, 0u) << "vendor fields that fit stay";
  EXPECT_LT(kept, source_fillers);
  EXPECT_EQ(jfif_density(bytes), (Density{1, 300, 300}));
}

}  // namespace
}  // namespace zarvo
