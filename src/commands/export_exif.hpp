#pragma once
// The export keeps the capture metadata of its source (date and time, camera, lens, exposure,
// GPS, artist, copyright): galleries sort a wedding by capture time and clients read the
// copyright line. It is rewritten for the export rather than copied: orientation 1 (the pixels
// are upright), the export's own pixel size, no thumbnail, and no maker notes, whose inner
// offsets do not survive a rewrite.

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/image/decode.hpp"

namespace Exiv2 {
class ExifData;
}

namespace zarvo {

// The payload of one APP1 segment: "Exif\0\0" and a TIFF structure with the source's primary
// EXIF fields, at most 65533 bytes. When the fields would not fit, the least needed are left out
// (the date and time never). Empty when the source has no EXIF or it cannot be written.
std::vector<std::uint8_t> export_exif_segment(const std::optional<Exiv2::ExifData>& source, ImageSize size);

}  // namespace zarvo
