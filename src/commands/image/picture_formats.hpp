#pragma once
// Every picture format the program reads, one entry each. A new format is one reader file
// (image/<format>_reader.cpp, which the build takes into the readers' library by its name) and one
// entry in picture_formats.cpp. The entries choose a file's decoder by its extension, say what its
// decode is counted at in memory, and are the page's list of extensions for the open dialog
// (web/lib/picture-formats.json, which a unit test holds to this table).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/image/image_reader.hpp"

namespace zarvo {

class SourceFile;

// Opens the source with the format's decoder and reads its header, through the source's
// descriptor. Without `enforce_limit` (the size probe) the picture limit is not applied. A decoder
// that can reduce while it decodes keeps the shorter side at least `short_side` (0: as stored).
using OpenPicture = Outcome<ImageReaderPtr> (*)(const SourceFile& source, bool enforce_limit,
                                                std::uint32_t short_side);

struct PictureFormat {
  std::string_view name;                         // as the decoder's sentences name it
  std::span<const std::string_view> extensions;  // lower case, without the dot
  OpenPicture open;
  // False when the size probe cannot read the size from a header: a camera raw file's preview is
  // found only by parsing the whole file, so its size comes from its tags, and its decode is
  // counted at the picture limit.
  bool sized_by_header;
  // The most the decoder holds for each stored pixel, the frame it delivers included; what the
  // memory estimate counts for a size read from the header.
  std::uint64_t decoder_bytes_per_pixel;
};

std::span<const PictureFormat> picture_formats();

// The format a lower-cased extension names, or none.
const PictureFormat* find_picture_format(std::string_view lower_extension);

// The name of an image format the program recognises by its lower-cased extension but cannot read.
std::optional<std::string_view> unreadable_format_name(std::string_view lower_extension);

// The table as the page reads it: one line per format, its name and its extensions in order.
std::string picture_formats_json();

}  // namespace zarvo
