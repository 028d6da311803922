#pragma once
// The export keeps the capture metadata of its source (date and time, camera, lens, exposure,
// GPS, artist, copyright) and its print resolution: galleries sort a wedding by capture time,
// clients read the copyright line, and print labs read the resolution. It is rewritten for the
// export rather than copied: orientation 1 (the pixels are upright), the export's own pixel size,
// no thumbnail, and no maker notes, whose inner offsets do not survive a rewrite.

#include <cstdint>
#include <vector>

#include "commands/image/decode.hpp"
#include "commands/image/jpeg_writer.hpp"

namespace zarvo {

class SourceFile;

struct ExportExif {
  // The payload of one APP1 segment: "Exif\0\0" and a TIFF structure with the source's primary
  // EXIF fields, at most 65533 bytes; empty when the source has no EXIF that can be read (see
  // read_primary_exif) or it cannot be written.
  std::vector<std::uint8_t> segment;
  // The JFIF header's density, following the print resolution the segment keeps.
  JfifDensity density;
};

// When the fields would not fit, they are left out in one pass by rank: everything else before
// the capture details, those before the capture date, camera, lens and print resolution, and
// within a rank the largest first. The orientation and pixel size the export sets are never left
// out, and a field of the last rank is kept whenever it fits beside them.
ExportExif export_exif(const SourceFile& source, ImageSize size);

}  // namespace zarvo
