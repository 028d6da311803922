#pragma once
// Cameras store a portrait frame as landscape pixels and say in the EXIF orientation tag how to
// turn it. The proxy and the export show the picture as the photographer framed it, so they place
// the decoded pixels where the tag says; the hash and the EXIF summary keep the stored pixels.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commands/image/decode.hpp"

namespace zarvo {

class SourceFile;

// The EXIF orientation, 1 to 8: 1 is upright as stored, 2 to 4 mirror or turn the picture half
// way, 5 to 8 exchange its sides (6 is turned a quarter clockwise to stand upright, 8 a quarter
// anticlockwise, 5 and 7 are their mirror images).
class Orientation {
 public:
  Orientation() = default;
  // A value outside 1..8 is no orientation at all: the picture as stored.
  static Orientation from_tag(long value) { return Orientation(value >= 1 && value <= 8 ? value : 1); }

  std::uint8_t tag() const { return tag_; }
  bool upright() const { return tag_ == 1; }
  bool swaps_sides() const { return tag_ >= 5; }
  ImageSize upright_size(ImageSize stored) const {
    return swaps_sides() ? ImageSize{stored.height, stored.width} : stored;
  }

 private:
  explicit Orientation(long tag) : tag_(static_cast<std::uint8_t>(tag)) {}
  std::uint8_t tag_ = 1;
};

// The orientation tag of the source's primary image (for a camera raw file, the raw file's own
// tag, which its embedded preview follows). No tag, an unreadable or damaged one, or a value
// outside 1..8 give the picture as stored; reading never fails.
Orientation read_orientation(const SourceFile& source);

// Where the pixels of a stored picture go in its upright form: stored pixel (x, y) lands at pixel
// origin + x * step_x + y * step_y of the upright buffer (rows without gaps).
class UprightPlacement {
 public:
  UprightPlacement(Orientation orientation, ImageSize stored);

  // Copies `count` stored rows from row `first` on (each stored-width pixels of PixelBytes bytes,
  // without gaps) to their places in `upright`. Rows may be placed in any order and from several
  // threads at once: no two stored pixels share a place.
  template <std::size_t PixelBytes>
  void place_rows(const std::uint8_t* rows, std::uint32_t first, std::uint32_t count,
                  std::uint8_t* upright) const {
    if (width_ == 0) return;
    const std::size_t row_bytes = std::size_t{width_} * PixelBytes;
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      return upright + (origin_ + std::ptrdiff_t{x} * step_x_ + std::ptrdiff_t{y} * step_y_) *
                           static_cast<std::ptrdiff_t>(PixelBytes);
    };
    if (step_x_ == 1 || step_x_ == -1) {
      // A stored row stays a row: copied pixel by pixel along it (or whole, when not mirrored).
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* row = rows + i * row_bytes;
        std::uint8_t* out = at(0, first + i);
        if (step_x_ == 1) {
          std::memcpy(out, row, row_bytes);
          continue;
        }
        for (std::uint32_t x = 0; x < width_; ++x)
          std::memcpy(out - x * PixelBytes, row + x * PixelBytes, PixelBytes);
      }
      return;
    }
    // A stored row becomes a column. Going across the rows first writes each upright row's pixels
    // side by side, so the writes stay in few cache lines.
    for (std::uint32_t x = 0; x < width_; ++x)
      for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(at(x, first + i), rows + i * row_bytes + x * PixelBytes, PixelBytes);
  }

 private:
  std::uint32_t width_;
  std::ptrdiff_t origin_ = 0;
  std::ptrdiff_t step_x_ = 1;
  std::ptrdiff_t step_y_ = 0;
};

}  // namespace zarvo
