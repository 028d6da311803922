#include "commands/image/decode.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "commands/image/format_readers.hpp"
#include "commands/image/raw_preview.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/text/path_text.hpp"
#include "commands/text/utf8.hpp"

namespace zarvo {
namespace {

enum class Codec { jpeg, png, tiff, webp };

struct CodecExtension {
  std::string_view extension;
  Codec codec;
};

constexpr CodecExtension kDecodedExtensions[] = {
    {"jpg", Codec::jpeg}, {"jpeg", Codec::jpeg}, {"jfif", Codec::jpeg}, {"png", Codec::png},
    {"apng", Codec::png}, {"tif", Codec::tiff},  {"tiff", Codec::tiff}, {"webp", Codec::webp},
};

struct KnownFormat {
  std::string_view extension;
  std::string_view name;
};

// Image formats the program recognises by extension but has no decoder for.
constexpr KnownFormat kFormatsWithoutDecoder[] = {
    {"gif", "Gif"}, {"bmp", "Bmp"},     {"ico", "Ico"},     {"tga", "Tga"},   {"dds", "Dds"},
    {"hdr", "Hdr"}, {"exr", "OpenExr"}, {"pbm", "Pnm"},     {"pam", "Pnm"},   {"ppm", "Pnm"},
    {"pgm", "Pnm"}, {"pnm", "Pnm"},     {"ff", "Farbfeld"}, {"avif", "Avif"}, {"qoi", "Qoi"},
};

// The decoder is chosen by the extension of the path the source was opened by, and reads the
// source through its descriptor.
Outcome<ImageReaderPtr> open_by_extension(const SourceFile& source, bool enforce_limit,
                                          std::uint32_t short_side = 0) {
  const std::optional<std::string> extension = path_extension(source.path());
  if (!extension) return fail("The image format could not be determined");
  const std::string lower = lower_extension(source.path());
  const std::filesystem::path reading = source.descriptor_path();
  for (const CodecExtension& entry : kDecodedExtensions) {
    if (lower != entry.extension) continue;
    switch (entry.codec) {
      case Codec::jpeg:
        return open_jpeg_file(reading, enforce_limit, short_side);
      case Codec::png:
        return open_png_file(reading, enforce_limit);
      case Codec::tiff:
        return open_tiff_file(reading, enforce_limit);
      case Codec::webp:
        return open_webp_file(reading, enforce_limit);
    }
  }
  for (const KnownFormat& format : kFormatsWithoutDecoder)
    if (lower == format.extension)
      return fail(fmt::format("The image format {} is not supported", format.name));
  return fail(
      fmt::format("The file extension .{} was not recognized as an image format", utf8_lossy(*extension)));
}

}  // namespace

Outcome<ImageReaderPtr> open_image_reduced(const SourceFile& source, std::uint32_t short_side) {
  // Camera raw files are shown through the largest JPEG preview the camera embedded; the size
  // probe keeps treating them as undecodable, so their EXIF size still comes from the tags.
  if (is_camera_raw_extension(lower_extension(source.path()))) {
    auto preview = read_raw_preview(source);
    if (!preview) return preview.failure();
    return open_jpeg_memory(std::move(*preview), true, short_side);
  }
  return open_by_extension(source, true, short_side);
}

Outcome<ImageReaderPtr> open_image(const SourceFile& source) { return open_image_reduced(source, 0); }

Outcome<ImageReaderPtr> open_image(const std::filesystem::path& canonical) {
  auto source = SourceFile::open(canonical);
  if (!source) return source.failure();
  return open_image(*source);
}

Outcome<ImageReaderPtr> open_jpeg_bytes(std::vector<std::uint8_t> bytes) {
  return open_jpeg_memory(std::move(bytes), true);
}

Outcome<ImageSize> probe_image_size(const SourceFile& source) {
  auto reader = open_by_extension(source, false);
  if (!reader) return reader.failure();
  return ImageSize{(*reader)->layout().width, (*reader)->layout().height};
}

Outcome<ImageSize> probe_image_size(const std::filesystem::path& canonical) {
  auto source = SourceFile::open(canonical);
  if (!source) return source.failure();
  return probe_image_size(*source);
}

}  // namespace zarvo
