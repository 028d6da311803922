#pragma once
// Exiv2's half of the EXIF summary: the values of the primary image's fields that the summary
// shows, typed and checked, so the command that formats them never sees Exiv2.

#include <cstdint>
#include <optional>
#include <string>

namespace zarvo {

class SourceFile;

struct ExifSummaryValues {
  std::optional<std::string> date_time_original;  // as stored: "2024:05:18 14:03:07"
  std::optional<std::uint32_t> iso;
  std::optional<double> aperture;
  std::optional<std::string> shutter;  // seconds with four decimals when longer than one, else a fraction
  std::optional<double> focal_length;
  std::optional<std::string> lens;
  std::optional<std::uint32_t> width, height;  // the pixel size the fields claim
};

// The values, each missing when its field is missing, empty or of another type; nothing at all
// when the file holds no EXIF that can be read (see read_primary_exif) or Exiv2 refuses to hand
// out a value.
std::optional<ExifSummaryValues> read_exif_summary_values(const SourceFile& file);

}  // namespace zarvo
