#pragma once
// Exiv2's half of the camera raw preview: it lists the JPEG previews a raw file embeds (in its
// TIFF directories, Canon's CR3 boxes, Fujifilm's header) and hands out the largest.

#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/outcome.hpp"

namespace zarvo {

class SourceFile;

// "Format error decoding camera raw: {detail}".
Failure camera_raw_format_error(std::string_view detail);

// The complete JPEG stream of the largest embedded preview (most pixels), or the sentence of why
// there is none: the picture limit's sentence when a preview the file claims would exceed it, a
// camera raw format error otherwise.
Outcome<std::vector<std::uint8_t>> largest_embedded_jpeg(const SourceFile& source);

}  // namespace zarvo
