#include "commands/image/picture_formats.hpp"

#include <algorithm>
#include <utility>

#include "commands/image/format_readers.hpp"
#include "commands/image/raw_preview.hpp"
#include "commands/json/writer.hpp"
#include "commands/platform/source_file.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kJpegExtensions[] = {"jpg", "jpeg", "jfif"};
constexpr std::string_view kPngExtensions[] = {"png", "apng"};
constexpr std::string_view kTiffExtensions[] = {"tif", "tiff"};
constexpr std::string_view kWebpExtensions[] = {"webp"};
// The raw files whose embedded preview Exiv2 finds: Canon, Nikon, Sony, Adobe's DNG, Fujifilm,
// Olympus, Panasonic, Pentax and Samsung.
constexpr std::string_view kCameraRawExtensions[] = {"cr3", "cr2", "nef", "nrw", "arw", "dng",
                                                     "raf", "orf", "rw2", "pef", "srw"};

// Camera raw files are not developed: they are shown through the largest JPEG preview the camera
// embedded, which is what raw viewers show too.
Outcome<ImageReaderPtr> open_camera_raw(const SourceFile& source, bool enforce_limit,
                                        std::uint32_t short_side) {
  auto preview = read_raw_preview(source);
  if (!preview) return preview.failure();
  return open_jpeg_memory(std::move(*preview), enforce_limit, short_side);
}

// Bytes a pixel: a progressive CMYK JPEG holds its RGB frame beside two bytes a coefficient of four
// components (3 + 8); a PNG at most its 16-bit RGBA frame, read whole when interlaced; a TIFF a band
// as large as the frame of float RGBA; a lossless WebP its RGBA canvas and libwebp's 32-bit copy.
// A camera raw file's preview is a JPEG.
constexpr PictureFormat kPictureFormats[] = {
    {"Jpeg", kJpegExtensions,
     [](const SourceFile& source, bool enforce_limit, std::uint32_t short_side) {
       return open_jpeg_file(source.descriptor_path(), enforce_limit, short_side);
     },
     true, 11},
    {"Png", kPngExtensions,
     [](const SourceFile& source, bool enforce_limit, std::uint32_t) {
       return open_png_file(source.descriptor_path(), enforce_limit);
     },
     true, 8},
    {"Tiff", kTiffExtensions,
     [](const SourceFile& source, bool enforce_limit, std::uint32_t) {
       return open_tiff_file(source.descriptor_path(), enforce_limit);
     },
     true, 16},
    {"WebP", kWebpExtensions,
     [](const SourceFile& source, bool enforce_limit, std::uint32_t) {
       return open_webp_file(source.descriptor_path(), enforce_limit);
     },
     true, 8},
    {"camera raw", kCameraRawExtensions, open_camera_raw, false, 11},
};

struct UnreadableFormat {
  std::string_view extension;
  std::string_view name;
};

constexpr UnreadableFormat kUnreadableFormats[] = {
    {"gif", "Gif"}, {"bmp", "Bmp"},     {"ico", "Ico"},     {"tga", "Tga"},   {"dds", "Dds"},
    {"hdr", "Hdr"}, {"exr", "OpenExr"}, {"pbm", "Pnm"},     {"pam", "Pnm"},   {"ppm", "Pnm"},
    {"pgm", "Pnm"}, {"pnm", "Pnm"},     {"ff", "Farbfeld"}, {"avif", "Avif"}, {"qoi", "Qoi"},
};

}  // namespace

std::span<const PictureFormat> picture_formats() { return kPictureFormats; }

const PictureFormat* find_picture_format(std::string_view lower_extension) {
  for (const PictureFormat& format : kPictureFormats)
    if (std::ranges::find(format.extensions, lower_extension) != format.extensions.end()) return &format;
  return nullptr;
}

std::optional<std::string_view> unreadable_format_name(std::string_view lower_extension) {
  for (const UnreadableFormat& format : kUnreadableFormats)
    if (format.extension == lower_extension) return format.name;
  return std::nullopt;
}

std::string picture_formats_json() {
  std::string out = "[\n";
  for (const PictureFormat& format : kPictureFormats) {
    if (&format != kPictureFormats) out += ",\n";
    out += "{\"format\":" + json_string(format.name) + ",\"extensions\":[";
    for (const std::string_view& extension : format.extensions) {
      if (&extension != format.extensions.data()) out += ',';
      out += json_string(extension);
    }
    out += "]}";
  }
  out += "\n]\n";
  return out;
}

}  // namespace zarvo
