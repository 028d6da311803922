#include "commands/metadata/export_exif.hpp"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "commands/metadata/exiv2_support.hpp"

namespace zarvo {
namespace {

// A segment's length field counts itself (2 bytes) and is 16 bits wide.
constexpr std::size_t kLargestPayload = 65533;
constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t kLargestTiff = kLargestPayload - std::size(kExifHeader);

// What a source field is to the export, from what it never keeps to what it keeps longest.
enum class Role {
  stored_image,  // describes or points into the stored image: never copied
  other,         // anything not named below: left out first
  detail,        // exposure, flash, GPS, artist, copyright, description, unique id
  essential,     // capture date, camera, lens, print resolution: kept whenever they fit
};

// Fields that describe the stored image rather than the capture, or point into it: the layout of
// the source's data, its thumbnail, the directory pointers Exiv2 writes itself, embedded blocks
// of other formats (XMP, IPTC, Photoshop, colour profile) and maker notes, and fields the export
// sets itself. Subject areas are coordinates in the stored frame, which a turned export moves.
constexpr std::string_view kStoredImage[] = {
    "Exif.Image.NewSubfileType",
    "Exif.Image.SubfileType",
    "Exif.Image.ImageWidth",
    "Exif.Image.ImageLength",
    "Exif.Image.BitsPerSample",
    "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation",
    "Exif.Image.StripOffsets",
    "Exif.Image.Orientation",
    "Exif.Image.SamplesPerPixel",
    "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration",
    "Exif.Image.TransferFunction",
    "Exif.Image.WhitePoint",
    "Exif.Image.PrimaryChromaticities",
    "Exif.Image.SubIFDs",
    "Exif.Image.JPEGInterchangeFormat",
    "Exif.Image.JPEGInterchangeFormatLength",
    "Exif.Image.YCbCrCoefficients",
    "Exif.Image.YCbCrSubSampling",
    "Exif.Image.YCbCrPositioning",
    "Exif.Image.ReferenceBlackWhite",
    "Exif.Image.XMLPacket",
    "Exif.Image.IPTCNAA",
    "Exif.Image.ImageResources",
    "Exif.Image.ExifTag",
    "Exif.Image.InterColorProfile",
    "Exif.Image.GPSTag",
    "Exif.Image.PrintImageMatching",
    "Exif.Image.DNGPrivateData",
    "Exif.Photo.CompressedBitsPerPixel",
    "Exif.Photo.SubjectArea",
    "Exif.Photo.MakerNote",
    "Exif.Photo.PixelXDimension",
    "Exif.Photo.PixelYDimension",
    "Exif.Photo.InteroperabilityTag",
    "Exif.Photo.SubjectLocation",
};

// Microsoft's padding and the offset schema that goes with it, which Exiv2 knows by number only:
// space kept free for rewriting the source in place.
constexpr std::uint16_t kPaddingTag = 0xea1c, kOffsetSchemaTag = 0xea1d;

// The date and time of the capture, with its sub-seconds and time offsets (what galleries sort
// by), the camera, the lens, and the print resolution.
constexpr std::string_view kEssential[] = {
    "Exif.Image.DateTime",
    "Exif.Photo.DateTimeOriginal",
    "Exif.Photo.DateTimeDigitized",
    "Exif.Photo.OffsetTime",
    "Exif.Photo.OffsetTimeOriginal",
    "Exif.Photo.OffsetTimeDigitized",
    "Exif.Photo.SubSecTime",
    "Exif.Photo.SubSecTimeOriginal",
    "Exif.Photo.SubSecTimeDigitized",
    "Exif.Image.Make",
    "Exif.Image.Model",
    "Exif.Photo.LensMake",
    "Exif.Photo.LensModel",
    "Exif.Image.XResolution",
    "Exif.Image.YResolution",
    "Exif.Image.ResolutionUnit",
};

// Exposure, flash, artist, copyright, description and unique id; GPS by its whole directory.
constexpr std::string_view kDetail[] = {
    "Exif.Image.ImageDescription",
    "Exif.Image.Artist",
    "Exif.Image.Copyright",
    "Exif.Image.CameraSerialNumber",
    "Exif.Photo.ExposureTime",
    "Exif.Photo.FNumber",
    "Exif.Photo.ExposureProgram",
    "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.SensitivityType",
    "Exif.Photo.StandardOutputSensitivity",
    "Exif.Photo.RecommendedExposureIndex",
    "Exif.Photo.ISOSpeed",
    "Exif.Photo.ExifVersion",
    "Exif.Photo.ShutterSpeedValue",
    "Exif.Photo.ApertureValue",
    "Exif.Photo.ExposureBiasValue",
    "Exif.Photo.MaxApertureValue",
    "Exif.Photo.SubjectDistance",
    "Exif.Photo.MeteringMode",
    "Exif.Photo.LightSource",
    "Exif.Photo.Flash",
    "Exif.Photo.FocalLength",
    "Exif.Photo.ColorSpace",
    "Exif.Photo.ExposureMode",
    "Exif.Photo.WhiteBalance",
    "Exif.Photo.FocalLengthIn35mmFilm",
    "Exif.Photo.SceneCaptureType",
    "Exif.Photo.ImageUniqueID",
    "Exif.Photo.CameraOwnerName",
    "Exif.Photo.BodySerialNumber",
    "Exif.Photo.LensSpecification",
    "Exif.Photo.LensSerialNumber",
};

const std::unordered_map<std::string_view, Role>& named_roles() {
  static const auto* const roles = [] {
    auto* map = new std::unordered_map<std::string_view, Role>;
    for (std::string_view key : kStoredImage) map->emplace(key, Role::stored_image);
    for (std::string_view key : kEssential) map->emplace(key, Role::essential);
    for (std::string_view key : kDetail) map->emplace(key, Role::detail);
    return map;
  }();
  return *roles;
}

// The primary image's own directories; the thumbnail's, sub-images' and maker notes' stay behind.
bool is_primary_group(const std::string& group) {
  return group == "Image" || group == "Photo" || group == "GPSInfo";
}

Role role_of(const Exiv2::Exifdatum& datum) {
  const std::string group = datum.groupName();
  if (!is_primary_group(group) || datum.tag() == kPaddingTag || datum.tag() == kOffsetSchemaTag)
    return Role::stored_image;
  if (group == "GPSInfo") return Role::detail;
  const auto& roles = named_roles();
  const auto found = roles.find(datum.key());
  return found == roles.end() ? Role::other : found->second;
}

// The bytes a field takes in the written structure: its directory entry, and its value beside the
// directory (at an even offset) when the value does not fit into the entry.
std::uint64_t written_bytes(const Exiv2::Exifdatum& datum) {
  const std::uint64_t value = datum.size();
  return 12 + (value > 4 ? value + (value & 1) : 0);
}

// The structure around the fields: the TIFF header, IFD0's count and next-directory link, and for
// the Exif directory (which always holds the export's pixel size) and the GPS directory, when
// there is one, the same plus their pointer entries in IFD0.
std::uint64_t frame_bytes(bool gps) {
  constexpr std::uint64_t kHeader = 8, kDirectory = 2 + 4, kPointer = 12;
  return kHeader + kDirectory + (kDirectory + kPointer) + (gps ? kDirectory + kPointer : 0);
}

struct Candidate {
  const Exiv2::Exifdatum* datum;
  Role role;
  std::uint64_t bytes;
};

// The candidates in the order they are left out: the least needed first, and among equals the
// largest, as one long free text (a comment, a vendor's block) is usually what overfills the segment.
void rank_for_leaving_out(std::vector<Candidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.role != b.role) return a.role < b.role;
    return a.bytes > b.bytes;
  });
}

Exiv2::ExifData export_fields(const std::vector<Candidate>& kept, ImageSize size) {
  Exiv2::ExifData data;
  for (const Candidate& candidate : kept) data.add(*candidate.datum);
  data["Exif.Image.Orientation"] = std::uint16_t{1};
  data["Exif.Photo.PixelXDimension"] = std::uint32_t{size.width};
  data["Exif.Photo.PixelYDimension"] = std::uint32_t{size.height};
  return data;
}

Exiv2::Blob encode(const Exiv2::ExifData& data) {
  Exiv2::Blob tiff;
  Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, data);
  return tiff;
}

// The source's fields that fit, as ranked; the count of the ranked candidates that go is found
// from the fields' sizes alone, so the fields are copied and encoded once however many there are
// and however many of them share one value in the source.
std::vector<Candidate> fitting_candidates(std::vector<Candidate> candidates) {
  rank_for_leaving_out(candidates);
  bool gps = false;
  std::uint64_t total = 3 * 12;  // the orientation and pixel size entries
  for (const Candidate& c : candidates) {
    total += c.bytes;
    gps = gps || c.datum->groupName() == "GPSInfo";
  }
  total += frame_bytes(gps);
  std::size_t first_kept = 0;
  while (total > kLargestTiff && first_kept < candidates.size()) total -= candidates[first_kept++].bytes;
  candidates.erase(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(first_kept));
  return candidates;
}

// The density for the kept print resolution: the unit of ResolutionUnit (inches when it is
// missing, as TIFF defines) and the resolutions rounded, when both fit JFIF's 16-bit fields.
JfifDensity density_of(const Exiv2::ExifData& data) {
  const auto x = data.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
  const auto y = data.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
  if (x == data.end() || y == data.end() || x->count() == 0 || y->count() == 0) return {};
  const auto unit_field = data.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
  const long unit = unit_field == data.end() || unit_field->count() == 0 ? 2 : unit_field->toLong(0);
  if (unit < 1 || unit > 3) return {};
  const auto dots = [](const Exiv2::Exifdatum& field) -> std::optional<std::uint16_t> {
    const double value = std::round(static_cast<double>(field.toFloat(0)));
    if (!(value >= 1 && value <= 65535)) return std::nullopt;
    return static_cast<std::uint16_t>(value);
  };
  const auto dots_x = dots(*x), dots_y = dots(*y);
  if (!dots_x || !dots_y) return {};
  // EXIF counts 1 as no unit, 2 as inches and 3 as centimetres; JFIF counts one lower.
  return {static_cast<std::uint8_t>(unit - 1), *dots_x, *dots_y};
}

ExportExif segment_of(const Exiv2::ExifData& data, const Exiv2::Blob& tiff) {
  std::vector<std::uint8_t> segment(std::begin(kExifHeader), std::end(kExifHeader));
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return {std::move(segment), density_of(data)};
}

}  // namespace

// Exiv2 throws when it cannot write a field; the export is then written without EXIF rather than
// failing over metadata.
ExportExif export_exif(const SourceFile& file, ImageSize size) {
  const std::optional<Exiv2::ExifData> source = read_primary_exif(file);
  if (!source || source->empty()) return {};
  try {
    std::vector<Candidate> candidates;
    for (const Exiv2::Exifdatum& datum : *source)
      if (const Role role = role_of(datum); role != Role::stored_image)
        candidates.push_back({&datum, role, written_bytes(datum)});
    std::vector<Candidate> kept = fitting_candidates(std::move(candidates));
    // The sizes reckoned above are those Exiv2 writes; should it write more for some field after
    // all, the next ranked fields go until the structure fits.
    for (;;) {
      const Exiv2::ExifData data = export_fields(kept, size);
      const Exiv2::Blob tiff = encode(data);
      if (tiff.size() <= kLargestTiff) return segment_of(data, tiff);
      if (kept.empty()) return {};
      kept.erase(kept.begin());
    }
  } catch (...) {
    return {};
  }
}

}  // namespace zarvo
