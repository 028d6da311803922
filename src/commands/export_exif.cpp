#include "commands/export_exif.hpp"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <string_view>

#include "commands/exiv2_support.hpp"

namespace zarvo {
namespace {

// A segment's length field counts itself (2 bytes) and is 16 bits wide.
constexpr std::size_t kLargestPayload = 65533;
constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// A field by Exiv2's name of its directory and its tag number.
struct TagRef {
  std::string_view group;
  std::uint16_t tag;
};

bool listed(const Exiv2::Exifdatum& datum, std::initializer_list<TagRef> list) {
  return std::any_of(list.begin(), list.end(), [&](const TagRef& ref) {
    return ref.group == datum.groupName() && ref.tag == datum.tag();
  });
}

// Fields that describe the stored image rather than the capture, or point into it: the layout of
// the source's data, its thumbnail, the directory pointers Exiv2 writes itself, embedded blocks
// of other formats (XMP, IPTC, Photoshop, colour profile) and maker notes, and fields the export
// sets itself. Subject areas are coordinates in the stored frame, which a turned export moves.
bool describes_stored_image(const Exiv2::Exifdatum& datum) {
  return listed(
      datum,
      {
          {"Image", 0x00fe}, {"Image", 0x00ff}, {"Image", 0x0100}, {"Image", 0x0101}, {"Image", 0x0102},
          {"Image", 0x0103}, {"Image", 0x0106}, {"Image", 0x0111}, {"Image", 0x0112}, {"Image", 0x0115},
          {"Image", 0x0116}, {"Image", 0x0117}, {"Image", 0x011a}, {"Image", 0x011b}, {"Image", 0x011c},
          {"Image", 0x0128}, {"Image", 0x012d}, {"Image", 0x013e}, {"Image", 0x013f}, {"Image", 0x014a},
          {"Image", 0x0201}, {"Image", 0x0202}, {"Image", 0x0211}, {"Image", 0x0212}, {"Image", 0x0213},
          {"Image", 0x0214}, {"Image", 0x02bc}, {"Image", 0x83bb}, {"Image", 0x8649}, {"Image", 0x8769},
          {"Image", 0x8773}, {"Image", 0x8825}, {"Image", 0xc4a5}, {"Image", 0xc634}, {"Image", 0xea1c},
          {"Image", 0xea1d}, {"Photo", 0x9102}, {"Photo", 0x9214}, {"Photo", 0x927c}, {"Photo", 0xa002},
          {"Photo", 0xa003}, {"Photo", 0xa005}, {"Photo", 0xa214}, {"Photo", 0xea1c}, {"Photo", 0xea1d},
      });
}

// The date and time of the capture, with its sub-seconds and time offsets: what galleries sort by.
bool is_capture_time(const Exiv2::Exifdatum& datum) {
  return listed(datum, {
                           {"Image", 0x0132},
                           {"Photo", 0x9003},
                           {"Photo", 0x9004},
                           {"Photo", 0x9010},
                           {"Photo", 0x9011},
                           {"Photo", 0x9012},
                           {"Photo", 0x9290},
                           {"Photo", 0x9291},
                           {"Photo", 0x9292},
                       });
}

// Camera, lens, exposure, flash, GPS, artist, copyright, description and unique id.
bool is_capture_detail(const Exiv2::Exifdatum& datum) {
  if (datum.groupName() == "GPSInfo") return true;
  return listed(datum, {
                           {"Image", 0x010e}, {"Image", 0x010f}, {"Image", 0x0110}, {"Image", 0x013b},
                           {"Image", 0x8298}, {"Image", 0xc62f}, {"Photo", 0x829a}, {"Photo", 0x829d},
                           {"Photo", 0x8822}, {"Photo", 0x8827}, {"Photo", 0x8830}, {"Photo", 0x8831},
                           {"Photo", 0x8832}, {"Photo", 0x8833}, {"Photo", 0x9000}, {"Photo", 0x9201},
                           {"Photo", 0x9202}, {"Photo", 0x9204}, {"Photo", 0x9205}, {"Photo", 0x9206},
                           {"Photo", 0x9207}, {"Photo", 0x9208}, {"Photo", 0x9209}, {"Photo", 0x920a},
                           {"Photo", 0xa001}, {"Photo", 0xa402}, {"Photo", 0xa403}, {"Photo", 0xa405},
                           {"Photo", 0xa406}, {"Photo", 0xa420}, {"Photo", 0xa430}, {"Photo", 0xa431},
                           {"Photo", 0xa432}, {"Photo", 0xa433}, {"Photo", 0xa434}, {"Photo", 0xa435},
                       });
}

// The primary image's own directories; the thumbnail's, sub-images' and maker notes' stay behind.
bool is_primary_field(const Exiv2::Exifdatum& datum) {
  const std::string group = datum.groupName();
  return group == "Image" || group == "Photo" || group == "GPSInfo";
}

// 0 for what is never left out (the capture time and the fields the export sets), then in the
// order they go when the segment is too full: other fields before the capture details.
int need_of(const Exiv2::Exifdatum& datum) {
  if (is_capture_time(datum) || listed(datum, {{"Image", 0x0112}, {"Photo", 0xa002}, {"Photo", 0xa003}}))
    return 0;
  return is_capture_detail(datum) ? 1 : 2;
}

// The field to leave out next: among the least needed, the largest, as one long free text (a
// comment, a vendor's block) is usually what overfills the segment.
Exiv2::ExifData::iterator least_needed(Exiv2::ExifData& data) {
  auto chosen = data.end();
  for (auto it = data.begin(); it != data.end(); ++it) {
    const int need = need_of(*it);
    if (need == 0) continue;
    if (chosen == data.end() || need > need_of(*chosen) ||
        (need == need_of(*chosen) && it->size() > chosen->size()))
      chosen = it;
  }
  return chosen;
}

}  // namespace

// Exiv2 throws when it cannot write a field; the export is then written without EXIF rather than
// failing over metadata.
std::vector<std::uint8_t> export_exif_segment(const std::optional<Exiv2::ExifData>& source, ImageSize size) {
  if (!source || source->empty()) return {};
  prepare_exiv2();
  try {
    Exiv2::ExifData kept;
    for (const Exiv2::Exifdatum& datum : *source)
      if (is_primary_field(datum) && !describes_stored_image(datum)) kept.add(datum);
    kept["Exif.Image.Orientation"] = std::uint16_t{1};
    kept["Exif.Photo.PixelXDimension"] = std::uint32_t{size.width};
    kept["Exif.Photo.PixelYDimension"] = std::uint32_t{size.height};
    for (;;) {
      Exiv2::Blob tiff;
      Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, kept);
      if (std::size(kExifHeader) + tiff.size() <= kLargestPayload) {
        std::vector<std::uint8_t> segment(std::begin(kExifHeader), std::end(kExifHeader));
        segment.insert(segment.end(), tiff.begin(), tiff.end());
        return segment;
      }
      const auto least = least_needed(kept);
      if (least == kept.end()) return {};
      kept.erase(least);
    }
  } catch (...) {
    return {};
  }
}

}  // namespace zarvo
