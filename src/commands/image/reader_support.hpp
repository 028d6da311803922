#pragma once
// Shared by the format readers: the description texts, the memory limit and file handles.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/image/decode.hpp"

namespace zarvo {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The file opened for reading, non-blocking and checked on its descriptor to be a regular file
// (see SourceFile), or the error text.
Outcome<FilePtr> open_for_reading(const std::filesystem::path& path);

// "Format error decoding Png: {detail}": damaged content, or content that does not match the extension.
Failure format_error(std::string_view format, std::string_view detail);

// Refuses a layout whose decoded buffer would exceed kDecodeMemoryLimit.
Status check_memory_limit(const PixelLayout& layout);

// The format readers. `enforce_limit` is off only for the size probe, which decodes no pixels. A
// JPEG with a `short_side` is decoded at the smallest of libjpeg's scales whose shorter side is
// at least that many pixels (its layout is the reduced size); 0 decodes it as stored.
Outcome<ImageReaderPtr> open_jpeg_file(const std::filesystem::path& path, bool enforce_limit,
                                       std::uint32_t short_side = 0);
Outcome<ImageReaderPtr> open_jpeg_memory(std::vector<std::uint8_t> bytes, bool enforce_limit,
                                         std::uint32_t short_side = 0);
Outcome<ImageReaderPtr> open_png_file(const std::filesystem::path& path, bool enforce_limit);
Outcome<ImageReaderPtr> open_tiff_file(const std::filesystem::path& path, bool enforce_limit);
Outcome<ImageReaderPtr> open_webp_file(const std::filesystem::path& path, bool enforce_limit);

}  // namespace zarvo
