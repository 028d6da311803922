#pragma once
// What a picture command holds at its peak, read from the picture's header before it runs, so the
// shell can run commands side by side within a memory budget. The figures are upper bounds: the
// header does not say whether a JPEG is progressive or a PNG interlaced, so the decoder is counted
// as if it held the whole frame.

#include <cstdint>
#include <filesystem>

namespace zarvo {

enum class PictureWork : std::uint8_t { hash, proxy, jpeg_export };

// The bytes the command of `work` on the canonical source path needs at once: the file (read
// whole by some decoders), the decoder's frame, the upright frame of a turned export and the
// command's own outputs. A file whose header
// cannot be read fails before it decodes anything and counts only its size, except a camera raw
// file, whose embedded preview is counted at the decoder's limit.
std::uint64_t estimate_working_memory(PictureWork work, const std::filesystem::path& canonical,
                                      std::uint32_t max_edge = 0);

}  // namespace zarvo
