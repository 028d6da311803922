#pragma once
// Camera raw files (their extensions are the "camera raw" entry of picture_formats.cpp) are not
// decoded; the proxy and hash commands use the largest JPEG preview the camera embedded in them
// instead, which is what raw viewers show too.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "commands/outcome.hpp"

namespace zarvo {

// The complete JPEG stream of the largest embedded preview (most pixels), or the description of
// why there is none: the operating-system error when the file cannot be opened, "Format error
// decoding camera raw: ..." otherwise.
class SourceFile;
Outcome<std::vector<std::uint8_t>> read_raw_preview(const SourceFile& source);
Outcome<std::vector<std::uint8_t>> read_raw_preview(const std::filesystem::path& canonical);

}  // namespace zarvo
