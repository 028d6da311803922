#include "commands/image/orientation.hpp"

#include <exiv2/exiv2.hpp>

#include "commands/exiv2_support.hpp"

namespace zarvo {

Orientation read_orientation(const SourceFile& source) {
  const std::optional<Exiv2::ExifData> data = read_primary_exif(source);
  if (!data) return {};
  // Orientation is a TIFF tag of IFD0; one written into another directory is not the picture's.
  // It is a SHORT; a LONG holding the same number is read as well.
  const auto it = data->findKey(Exiv2::ExifKey(0x0112, "Image"));
  if (it == data->end() || it->count() == 0) return {};
  if (it->typeId() != Exiv2::unsignedShort && it->typeId() != Exiv2::unsignedLong) return {};
  return Orientation::from_tag(it->toLong(0));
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
