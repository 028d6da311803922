#pragma once
// Camera raw files (CR3, CR2, NEF, NRW, ARW, DNG, RAF, ORF, RW2, PEF, SRW) are not decoded; the proxy and
// hash commands use the largest JPEG preview the camera embedded in them instead, which is what raw viewers
// show too.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "commands/outcome.hpp"

namespace zarvo {

// True for the lower-cased extensions of the camera raw files whose previews are used.
bool is_camera_raw_extension(std::string_view lower_extension);

// The complete JPEG stream of the largest embedded preview (most pixels), or the description of
// why there is none: the operating-system error when the file cannot be opened, "Format error
// decoding camera raw: ..." otherwise.
class SourceFile;
Outcome<std::vector<std::uint8_t>> read_raw_preview(const SourceFile& source);
Outcome<std::vector<std::uint8_t>> read_raw_preview(const std::filesystem::path& canonical);

}  // namespace zarvo
