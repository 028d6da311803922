#include "commands/image/orientation.hpp"

#include <algorithm>
#include <array>
#include <exiv2/exiv2.hpp>
#include <optional>
#include <vector>

#include "commands/exiv2_support.hpp"
#include "commands/platform/source_file.hpp"

namespace zarvo {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3, kLong = 4;

// The bytes of a TIFF structure inside the file: from its byte-order mark to the end of the file
// (a TIFF-structured file) or of the APP1 segment that holds it (a JPEG).
struct TiffWindow {
  std::uint64_t begin = 0, end = 0;
};

class TiffBytes {
 public:
  TiffBytes(const SourceFile& source, TiffWindow window) : source_(source), window_(window) {}

  // False for anything that is not a byte-order mark.
  bool read_byte_order() {
    std::array<std::uint8_t, 2> mark{};
    if (!read(0, mark.data(), 2)) return false;
    if (mark[0] != mark[1] || (mark[0] != 'I' && mark[0] != 'M')) return false;
    big_endian_ = mark[0] == 'M';
    return true;
  }

  // `count` bytes at `offset`, or nothing when they do not all lie inside the structure.
  std::optional<std::vector<std::uint8_t>> bytes(std::uint64_t offset, std::size_t count) const {
    std::vector<std::uint8_t> out(count);
    if (!read(offset, out.data(), count)) return std::nullopt;
    return out;
  }

  // The number of `width` bytes (2 or 4) at `at`, in the structure's byte order.
  std::uint32_t number(const std::uint8_t* at, unsigned width) const {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = value << 8 | at[big_endian_ ? i : width - 1 - i];
    return value;
  }

  std::uint64_t size() const { return window_.end - window_.begin; }

 private:
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    if (offset > size() || count > size() - offset) return false;
    const Outcome<std::size_t> got = source_.read_at(window_.begin + offset, out, count);
    return got && *got == count;
  }

  const SourceFile& source_;
  TiffWindow window_;
  bool big_endian_ = false;
};

std::uint64_t value_bytes(std::uint32_t type) {
  switch (type) {
    case 1:  // BYTE, ASCII, SBYTE, UNDEFINED
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:  // SHORT, SSHORT
    case 8:
      return 2;
    case 4:  // LONG, SLONG, FLOAT, IFD
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:  // RATIONAL, SRATIONAL, DOUBLE
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

// The first directory only: its entries, and the values they point at, lie inside the structure.
// Later directories (the thumbnail's, the Exif sub-directory) are never followed, so their damage
// cannot take the orientation with it. A damaged first directory gives the picture as stored.
Orientation orientation_in_first_directory(TiffBytes& tiff) {
  if (!tiff.read_byte_order()) return {};
  const auto header = tiff.bytes(0, 8);
  if (!header) return {};
  const std::uint32_t directory = tiff.number(header->data() + 4, 4);
  const auto count_bytes = tiff.bytes(directory, 2);
  if (directory < 8 || !count_bytes) return {};
  const std::uint32_t count = tiff.number(count_bytes->data(), 2);
  const auto entries = tiff.bytes(std::uint64_t{directory} + 2, std::size_t{12} * count);
  if (count == 0 || !entries) return {};
  Orientation found;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries->data() + std::size_t{12} * i;
    const std::uint32_t tag = tiff.number(entry, 2), type = tiff.number(entry + 2, 2);
    const std::uint32_t values = tiff.number(entry + 4, 4), offset = tiff.number(entry + 8, 4);
    if (value_bytes(type) == 0) return {};
    const std::uint64_t bytes = value_bytes(type) * std::uint64_t{values};
    if (bytes > 4 && (offset > tiff.size() || bytes > tiff.size() - offset)) return {};
    if (tag != kOrientationTag || values == 0) continue;
    // It is a SHORT; a LONG holding the same number is read as well.
    if (type == kShort) found = Orientation::from_tag(tiff.number(entry + 8, 2));
    if (type == kLong) found = Orientation::from_tag(offset);
  }
  return found;
}

// A JPEG's markers before its first scan, looking for the APP1 segment that starts "Exif\0\0".
// Exiv2 reads the first such segment, and so does this. Files put it first; the walk is bounded.
std::optional<TiffWindow> exif_in_jpeg(const SourceFile& source) {
  constexpr int kMaxMarkers = 256;
  std::uint64_t at = 2;
  for (int seen = 0; seen < kMaxMarkers; ++seen) {
    std::array<std::uint8_t, 10> head{};
    const Outcome<std::size_t> got = source.read_at(at, head.data(), head.size());
    if (!got || *got < 4 || head[0] != 0xFF) return std::nullopt;
    const std::uint8_t marker = head[1];
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // the scan or the end: no Exif
    const std::uint64_t length = (std::uint64_t{head[2]} << 8) | head[3];
    if (length < 2) return std::nullopt;
    if (marker == 0xE1 && length >= 8 && *got == head.size() &&
        std::memcmp(head.data() + 4, "Exif\0\0", 6) == 0)
      return TiffWindow{at + 10, std::min(at + 2 + length, source.size())};
    at += 2 + length;
  }
  return std::nullopt;
}

// Where the TIFF structure of the primary image's EXIF lies, for the containers that hold it
// plainly: JPEG, and TIFF with its variants of other magic numbers (Olympus, Panasonic).
std::optional<TiffWindow> plain_tiff_structure(const SourceFile& source) {
  std::array<std::uint8_t, 4> head{};
  const Outcome<std::size_t> got = source.read_at(0, head.data(), head.size());
  if (!got || *got < head.size()) return std::nullopt;
  if (head[0] == 0xFF && head[1] == 0xD8) return exif_in_jpeg(source);
  if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
    return TiffWindow{0, source.size()};
  return std::nullopt;
}

Orientation orientation_through_exiv2(const SourceFile& source) {
  const std::optional<Exiv2::ExifData> data = read_primary_exif(source);
  if (!data) return {};
  // Orientation is a TIFF tag of IFD0; one written into another directory is not the picture's.
  const auto it = data->findKey(Exiv2::ExifKey(kOrientationTag, "Image"));
  if (it == data->end() || it->count() == 0) return {};
  if (it->typeId() != Exiv2::unsignedShort && it->typeId() != Exiv2::unsignedLong) return {};
  return Orientation::from_tag(it->toLong(0));
}

}  // namespace

// JPEG and TIFF-structured files are read here, their first directory alone, because Exiv2 gives up
// the whole EXIF block when any directory is damaged; the other containers (PNG, WebP, HEIF, the
// raw containers that wrap a JPEG) go through Exiv2.
Orientation read_orientation(const SourceFile& source) {
  if (const std::optional<TiffWindow> window = plain_tiff_structure(source)) {
    TiffBytes tiff(source, *window);
    return orientation_in_first_directory(tiff);
  }
  return orientation_through_exiv2(source);
}

UprightPlacement::UprightPlacement(Orientation orientation, ImageSize stored) : width_(stored.width) {
  const std::ptrdiff_t w = stored.width, h = stored.height;
  // Upright pixel (u, v) is at v * (upright width) + u; each case says where stored (x, y) lands.
  switch (orientation.tag()) {
    case 1:  // (x, y)
      step_x_ = 1, step_y_ = w;
      break;
    case 2:  // (w - 1 - x, y)
      origin_ = w - 1, step_x_ = -1, step_y_ = w;
      break;
    case 3:  // (w - 1 - x, h - 1 - y)
      origin_ = (h - 1) * w + w - 1, step_x_ = -1, step_y_ = -w;
      break;
    case 4:  // (x, h - 1 - y)
      origin_ = (h - 1) * w, step_x_ = 1, step_y_ = -w;
      break;
    case 5:  // (y, x), upright width h
      step_x_ = h, step_y_ = 1;
      break;
    case 6:  // (h - 1 - y, x)
      origin_ = h - 1, step_x_ = h, step_y_ = -1;
      break;
    case 7:  // (h - 1 - y, w - 1 - x)
      origin_ = (w - 1) * h + h - 1, step_x_ = -h, step_y_ = -1;
      break;
    default:  // 8: (y, w - 1 - x)
      origin_ = (w - 1) * h, step_x_ = -h, step_y_ = 1;
      break;
  }
}

}  // namespace zarvo
