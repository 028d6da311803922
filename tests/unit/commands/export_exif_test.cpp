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
  bool stored_size = true;  // the camera's pixel size and resolution, which the export does not keep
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
    return key.starts_with("Exif.Photo.0x") && std::stoul(key.substr(13), nullptr, 16) >= kFillerTag;
  }));
}

// The length field of the segment after the JFIF header: both segments' own lengths count themselves.
std::size_t segment_length(const std::string& jpeg, std::size_t at) {
  return (std::size_t{static_cast<unsigned char>(jpeg[at + 2])} << 8) |
         static_cast<unsigned char>(jpeg[at + 3]);
}
std::size_t app1_length(const std::string& jpeg) { return segment_length(jpeg, 4 + segment_length(jpeg, 2)); }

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
      EXPECT_NE(key, "Exif.Image.XResolution");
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

}  // namespace
}  // namespace zarvo
