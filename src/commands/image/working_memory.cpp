#include "commands/image/working_memory.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "commands/image/decode.hpp"
#include "commands/image/picture_formats.hpp"
#include "commands/text/path_text.hpp"

namespace zarvo {
namespace {

// The ring and batch buffers that stream rows between the stages, at their widest.
constexpr std::uint64_t kStreamingRows = 256;

std::uint64_t bytes_on_disk(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

DecodeMemory estimate_decode_memory(const std::filesystem::path& canonical) {
  const std::uint64_t file = bytes_on_disk(canonical);
  const PictureFormat* format = find_picture_format(lower_extension(canonical));
  if (format == nullptr) return {file, {}, 0};
  if (!format->sized_by_header) return {file + kDecodeMemoryLimit, {}, 0};
  const Outcome<ImageSize> size = probe_image_size(canonical);
  if (!size) return {file, {}, 0};

  // A picture of more pixels than the decoder's limit in bytes is refused before it decodes.
  const std::uint64_t pixels = std::min(std::uint64_t{size->width} * size->height, kDecodeMemoryLimit);
  const std::uint64_t per_pixel = format->decoder_bytes_per_pixel;
  const std::uint64_t row = std::uint64_t{size->width} * per_pixel;
  return {file + std::min(pixels * per_pixel, kDecodeMemoryLimit) + row * kStreamingRows, *size, pixels};
}

}  // namespace zarvo
