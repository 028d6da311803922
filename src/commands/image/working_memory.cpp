#include "commands/image/working_memory.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "commands/image/decode.hpp"
#include "commands/image/raw_preview.hpp"
#include "commands/text/path_text.hpp"

namespace zarvo {
namespace {

// Bytes a pixel of the decoder may hold: a progressive CMYK JPEG's RGB frame with its coefficients
// (3 + 8) is the most, above 16-bit RGBA (8) and a lossless WebP's frame with libwebp's 32-bit
// copy (4 + 4); a TIFF may hold float RGBA.
std::uint64_t frame_bytes_per_pixel(const std::string& extension) {
  return extension == "tif" || extension == "tiff" ? 16 : 12;
}

// The ring and batch buffers that stream rows between the stages, at their widest.
constexpr std::uint64_t kStreamingRows = 256;

std::uint64_t bytes_on_disk(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

DecodeMemory estimate_decode_memory(const std::filesystem::path& canonical) {
  const std::uint64_t file = bytes_on_disk(canonical);
  const std::string extension = lower_extension(canonical);
  const Outcome<ImageSize> size = probe_image_size(canonical);
  if (!size) return {file + (is_camera_raw_extension(extension) ? kDecodeMemoryLimit : 0), {}, 0};

  // A picture of more pixels than the decoder's limit in bytes is refused before it decodes.
  const std::uint64_t pixels = std::min(std::uint64_t{size->width} * size->height, kDecodeMemoryLimit);
  const std::uint64_t row = std::uint64_t{size->width} * frame_bytes_per_pixel(extension);
  return {
      file + std::min(pixels * frame_bytes_per_pixel(extension), kDecodeMemoryLimit) + row * kStreamingRows,
      *size, pixels};
}

}  // namespace zarvo
