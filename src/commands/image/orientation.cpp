#include "commands/image/orientation.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "commands/metadata/exiv2_orientation.hpp"
#include "commands/platform/source_file.hpp"

namespace zarvo {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3, kLong = 4, kSignedShort = 8;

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

// The bytes of one value of a TIFF type; 0 for a type TIFF does not define.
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

// Where an entry's values lie: inside the entry when they take four bytes or fewer (offset 8 of
// the entry), at the offset the entry holds otherwise.
struct ValuePlace {
  bool in_entry;
  std::uint64_t offset;
};

// Nothing for an entry that cannot be read: a type TIFF does not define, or values outside the
// structure. Only the place is checked; no value is read.
std::optional<ValuePlace> value_place(const TiffBytes& tiff, const std::uint8_t* entry) {
  const std::uint64_t width = value_bytes(tiff.number(entry + 2, 2));
  if (width == 0) return std::nullopt;
  const std::uint64_t bytes = width * tiff.number(entry + 4, 4);
  if (bytes <= 4) return ValuePlace{true, 0};
  const std::uint64_t offset = tiff.number(entry + 8, 4);
  if (offset > tiff.size() || bytes > tiff.size() - offset) return std::nullopt;
  return ValuePlace{false, offset};
}

// The orientation an orientation entry gives: its first value when it is a SHORT, an SSHORT (a
// negative value is no orientation) or a LONG holding the same number; the picture as stored for
// any other type or no value.
Orientation orientation_of(const TiffBytes& tiff, const std::uint8_t* entry, ValuePlace place) {
  const std::uint32_t type = tiff.number(entry + 2, 2);
  if ((type != kShort && type != kSignedShort && type != kLong) || tiff.number(entry + 4, 4) == 0) return {};
  const unsigned width = type == kLong ? 4 : 2;
  std::uint32_t first = 0;
  if (place.in_entry) {
    first = tiff.number(entry + 8, width);
  } else {
    const auto stored = tiff.bytes(place.offset, width);
    if (!stored) return {};
    first = tiff.number(stored->data(), width);
  }
  return Orientation::from_tag(type == kSignedShort ? long{static_cast<std::int16_t>(first)} : long{first});
}

// The first directory only, read as exiftool reads it: the first orientation entry that can be
// read counts, and an entry that cannot (a type TIFF does not define, values outside the
// structure) is passed over. Only when the directory's first entry cannot be read, or the
// directory runs past the end of the structure, is the offset taken to lead to no directory at
// all. Later directories (the thumbnail's, the Exif sub-directory) are never followed, so their
// damage cannot take the orientation with it.
Orientation orientation_in_first_directory(TiffBytes& tiff) {
  if (!tiff.read_byte_order()) return {};
  const auto header = tiff.bytes(0, 8);
  if (!header) return {};
  const std::uint32_t directory = tiff.number(header->data() + 4, 4);
  const auto count_bytes = tiff.bytes(directory, 2);
  if (directory < 8 || !count_bytes) return {};
  const std::uint32_t count = tiff.number(count_bytes->data(), 2);
  const auto entries = tiff.bytes(std::uint64_t{directory} + 2, std::size_t{12} * count);
  if (!entries) return {};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries->data() + 12 * i;
    const auto place = value_place(tiff, entry);
    if (!place) {
      if (i == 0) return {};
      continue;
    }
    if (tiff.number(entry, 2) == kOrientationTag) return orientation_of(tiff, entry, *place);
  }
  return {};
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

}  // namespace

// JPEG and TIFF-structured files are read here, their first directory alone, because Exiv2 gives up
// the whole EXIF block when any directory is damaged; the other containers (PNG, WebP, HEIF, the
// raw containers that wrap a JPEG) go through Exiv2.
Orientation read_orientation(const SourceFile& source) {
  if (const std::optional<TiffWindow> window = plain_tiff_structure(source)) {
    TiffBytes tiff(source, *window);
    return orientation_in_first_directory(tiff);
  }
  return Orientation::from_tag(orientation_tag_through_exiv2(source).value_or(1));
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
