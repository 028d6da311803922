#include "commands/image/display_copy.hpp"

#include <algorithm>
#include <cmath>

#include "commands/image/colour_profile.hpp"
#include "commands/image/jpeg_writer.hpp"
#include "commands/image/large_buffer.hpp"
#include "commands/image/reader_support.hpp"
#include "commands/image/resample.hpp"

namespace zarvo {
namespace {

// A copy that is looked at, never kept: small files at no visible loss at display size.
constexpr int kDisplayQuality = 85;

// RGBA rows to RGB in place, each colour weighted by its alpha (laid over black).
void rgba_over_black(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned alpha = pixels[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
      pixels[i * 3 + c] = static_cast<std::uint8_t>((pixels[i * 4 + c] * alpha + 127) / 255);
  }
}

}  // namespace

ImageSize display_copy_size(ImageSize stored, std::uint32_t short_side) {
  const double ratio = double(short_side) / std::min(stored.width, stored.height);
  const auto side = [&](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(length * ratio)));
  };
  return ImageSize{side(stored.width), side(stored.height)};
}

std::uint64_t display_copy_bytes(ImageSize copy) {
  // Four bytes a pixel of RGBA; the JPEG at display quality stays well under one.
  constexpr std::uint64_t kBytesPerPixel = 5;
  return std::uint64_t{copy.width} * copy.height * kBytesPerPixel;
}

Outcome<std::optional<std::string>> display_copy_jpeg(const SourceFile& source, std::uint32_t short_side) {
  auto reader = open_image_reduced(source, short_side);
  if (!reader) return reader.failure();
  const ImageSize stored = (*reader)->stored_size();
  if (std::min(stored.width, stored.height) <= short_side) return std::optional<std::string>();

  const ImageSize size = display_copy_size(stored, short_side);
  const std::size_t pixels = std::size_t{size.width} * size.height;
  if (auto status = check_buffer_limit("the display copy", pixels * 4); !status) return status.failure();
  auto reserved = reserve_buffer("the display copy", pixels * 4);
  if (!reserved) return reserved.failure();
  const LargeBuffer rgba = std::move(*reserved);
  if (auto status = resample_to_rgba(**reader, size.width, size.height, rgba.data()); !status)
    return status.failure();
  rgba_over_black(rgba.data(), pixels);

  // An export keeps its source's colour profile; its copy has to, or wide-gamut colours look flat.
  auto writer = JpegWriter::start(size.width, size.height, kDisplayQuality,
                                  usable_rgb_profile((*reader)->icc_profile()));
  reader->reset();
  if (!writer) return writer.failure();
  if (auto status = (*writer)->write_rows(rgba.data(), size.height); !status) return status.failure();
  if (auto status = (*writer)->finish(); !status) return status.failure();
  return std::optional<std::string>((*writer)->bytes());
}

}  // namespace zarvo
