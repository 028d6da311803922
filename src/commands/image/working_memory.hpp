#pragma once
// What decoding a picture holds at its peak, read from the picture's header before a command runs,
// so the shell can run commands side by side within a memory budget. Each picture command's plan
// adds what its own outputs hold. The figures are upper bounds: the header does not say whether a
// JPEG is progressive or a PNG interlaced, so the decoder is counted as if it held the whole frame.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "commands/image/image_reader.hpp"

namespace zarvo {

struct DecodeMemory {
  std::uint64_t bytes = 0;        // the file (read whole by some decoders), the frame, the streaming rows
  std::optional<ImageSize> size;  // the stored size, when the header could be read
  std::uint64_t pixels = 0;       // the stored pixels, capped where the decoder refuses a picture
};

// A file whose header cannot be read fails before it decodes anything and counts only its size,
// except a format without a size in its header (camera raw), counted at the decoder's limit. The
// decoder's share of each pixel is its format's (see picture_formats.hpp).
DecodeMemory estimate_decode_memory(const std::filesystem::path& canonical);

}  // namespace zarvo
