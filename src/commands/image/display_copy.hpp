#pragma once
// A picture reduced for the screen, for a page that shows it smaller than it is: the page's process
// then receives and decodes only the pixels it shows.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/image/decode.hpp"
#include "commands/outcome.hpp"

namespace zarvo {

class SourceFile;

// The size of a copy whose shorter side is `short_side`, the longer one in proportion (rounded, at
// least 1). A picture shown to cover a frame needs its shorter side no longer than the frame's
// longer one, whatever the picture's proportions.
ImageSize display_copy_size(ImageSize stored, std::uint32_t short_side);

// What a copy of `copy` size holds beside its decoder: its RGBA pixels and its JPEG.
std::uint64_t display_copy_bytes(ImageSize copy);

// A baseline JPEG in memory of the source reduced to display_copy_size: decoded at the nearest
// larger scale libjpeg offers, then resampled. Nothing when the picture's shorter side is no
// longer than `short_side` (it is shown as it is). Transparent pixels are laid over black. The
// failure is the decoder's or the encoder's description.
Outcome<std::optional<std::string>> display_copy_jpeg(const SourceFile& source, std::uint32_t short_side);

}  // namespace zarvo
