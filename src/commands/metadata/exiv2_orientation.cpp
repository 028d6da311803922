#include "commands/metadata/exiv2_orientation.hpp"

#include <exiv2/exiv2.hpp>

#include "commands/metadata/exiv2_support.hpp"

namespace zarvo {

std::optional<long> orientation_tag_through_exiv2(const SourceFile& source) {
  const std::optional<Exiv2::ExifData> data = read_primary_exif(source);
  if (!data) return std::nullopt;
  // Orientation is a TIFF tag of IFD0; one written into another directory is not the picture's.
  const auto it = data->findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (it == data->end() || it->count() == 0) return std::nullopt;
  const Exiv2::TypeId type = it->typeId();
  if (type != Exiv2::unsignedShort && type != Exiv2::signedShort && type != Exiv2::unsignedLong)
    return std::nullopt;
  return it->toLong(0);
}

}  // namespace zarvo
