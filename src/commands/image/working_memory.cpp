#include "commands/image/working_memory.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "commands/generate_webp.hpp"
#include "commands/image/decode.hpp"
#include "commands/image/orientation.hpp"
#include "commands/image/raw_preview.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/text/path_text.hpp"

namespace zarvo {
namespace {

// Bytes a pixel of the decoder's frame may take: 16-bit RGBA (or a progressive CMYK JPEG's
// coefficients); a TIFF may hold float RGBA.
std::uint64_t frame_bytes_per_pixel(const std::string& extension) {
  return extension == "tif" || extension == "tiff" ? 16 : 8;
}

// The ring and batch buffers that stream rows between the stages, at their widest.
constexpr std::uint64_t kStreamingRows = 256;
// The proxy's RGBA pixels plus the WebP encoder's picture and its working copies.
constexpr std::uint64_t kProxyBytesPerPixel = 12;
// An export is encoded into memory before it is written; noise-rich pictures at quality 92 stay
// well under three bytes a pixel.
constexpr std::uint64_t kExportBytesPerPixel = 3;

std::uint64_t bytes_on_disk(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

std::uint64_t estimate_working_memory(PictureWork work, const std::filesystem::path& canonical,
                                      std::uint32_t max_edge) {
  const std::uint64_t file = bytes_on_disk(canonical);
  const std::string extension = lower_extension(canonical);
  auto source = SourceFile::open(canonical);
  const Outcome<ImageSize> size = source ? probe_image_size(*source) : Outcome<ImageSize>(source.failure());
  if (!size) return file + (is_camera_raw_extension(extension) ? kDecodeMemoryLimit : 0);

  // A picture of more pixels than the decoder's limit in bytes is refused before it decodes.
  const std::uint64_t pixels = std::min(std::uint64_t{size->width} * size->height, kDecodeMemoryLimit);
  const std::uint64_t row = std::uint64_t{size->width} * frame_bytes_per_pixel(extension);
  std::uint64_t bytes =
      file + std::min(pixels * frame_bytes_per_pixel(extension), kDecodeMemoryLimit) + row * kStreamingRows;
  switch (work) {
    case PictureWork::hash:
      break;
    case PictureWork::proxy: {
      const ImageSize proxy = proxy_size(*size, std::max<std::uint32_t>(max_edge, 1));
      bytes += std::min(std::uint64_t{proxy.width} * proxy.height, pixels) * kProxyBytesPerPixel;
      break;
    }
    case PictureWork::jpeg_export:
      bytes += pixels * kExportBytesPerPixel;
      // A turned source is placed upright in an RGB frame before it is encoded.
      if (!read_orientation(*source).upright()) bytes += std::min(pixels * 3, kDecodeMemoryLimit);
      break;
  }
  return bytes;
}

}  // namespace zarvo
