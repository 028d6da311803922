#pragma once
// The format readers' entry points, for the table of formats (picture_formats.cpp) and decode.cpp
// alone: everything else opens pictures through decode.hpp.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "commands/image/image_reader.hpp"

namespace zarvo {

// `enforce_limit` is off only for the size probe, which decodes no pixels. A JPEG with a
// `short_side` is decoded at the smallest of libjpeg's scales whose shorter side is at least that
// many pixels (its layout is the reduced size); 0 decodes it as stored.
Outcome<ImageReaderPtr> open_jpeg_file(const std::filesystem::path& path, bool enforce_limit,
                                       std::uint32_t short_side = 0);
Outcome<ImageReaderPtr> open_jpeg_memory(std::vector<std::uint8_t> bytes, bool enforce_limit,
                                         std::uint32_t short_side = 0);
Outcome<ImageReaderPtr> open_png_file(const std::filesystem::path& path, bool enforce_limit);
Outcome<ImageReaderPtr> open_tiff_file(const std::filesystem::path& path, bool enforce_limit);
Outcome<ImageReaderPtr> open_webp_file(const std::filesystem::path& path, bool enforce_limit);

}  // namespace zarvo
