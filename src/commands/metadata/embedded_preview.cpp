#include "commands/metadata/embedded_preview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <new>
#include <optional>

#include "commands/image/reader_support.hpp"
#include "commands/metadata/exiv2_support.hpp"
#include "commands/platform/source_file.hpp"

namespace zarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool is_jpeg_stream(const Exiv2::byte* data, std::size_t size) {
  return size >= 4 && data[0] == 0xFF && data[1] == 0xD8;
}

std::optional<std::uint32_t> first_long(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() != 1) return std::nullopt;
  const long value = it->toLong(0);
  if (value < 0 || value > static_cast<long>(UINT32_MAX)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Exiv2 hands out JPEG-compressed preview directories (the DNG layout) wrapped in a small TIFF;
// their single strip is a complete JPEG stream.
std::optional<Bytes> jpeg_inside_tiff(const Exiv2::byte* data, std::size_t size) {
  auto tiff = Exiv2::ImageFactory::open(data, static_cast<long>(size));
  read_metadata(*tiff);
  const Exiv2::ExifData& exif = tiff->exifData();
  const auto compression = first_long(exif, "Exif.Image.Compression");
  const auto offset = first_long(exif, "Exif.Image.StripOffsets");
  const auto length = first_long(exif, "Exif.Image.StripByteCounts");
  if (!compression || (*compression != 7 && *compression != 6) || !offset || !length) return std::nullopt;
  if (*offset > size || *length > size - *offset || !is_jpeg_stream(data + *offset, *length))
    return std::nullopt;
  return Bytes(data + *offset, data + *offset + *length);
}

std::optional<Bytes> preview_jpeg(const Exiv2::PreviewManager& previews,
                                  const Exiv2::PreviewProperties& properties) {
  const Exiv2::PreviewImage preview = previews.getPreviewImage(properties);
  const Exiv2::byte* data = preview.pData();
  const std::size_t size = preview.size();
  if (properties.mimeType_ == "image/jpeg") {
    if (!is_jpeg_stream(data, size)) return std::nullopt;
    return Bytes(data, data + size);
  }
  if (properties.mimeType_ == "image/tiff") return jpeg_inside_tiff(data, size);
  return std::nullopt;
}

// Exiv2 reads every preview whole when it lists them, so the lengths the directories claim are
// checked first: a claim beyond the picture limit that the (perhaps sparse) file could hold refuses
// the file. Claims beyond the file Exiv2 skips by itself.
Status check_claimed_lengths(const Exiv2::ExifData& exif, std::uint64_t file_size) {
  for (const Exiv2::Exifdatum& datum : exif) {
    const std::string key = datum.key();
    if (!key.ends_with("Length") && !key.ends_with("ByteCounts")) continue;
    std::uint64_t total = 0;
    for (long i = 0; i < static_cast<long>(datum.count()); ++i) {
      const long value = datum.toLong(i);
      if (value > 0) total += static_cast<std::uint64_t>(value);
    }
    if (total > kDecodeMemoryLimit && total <= file_size)
      return check_buffer_limit("the embedded preview", total);
  }
  return success();
}

Outcome<Bytes> largest_preview(const std::string& file_name, std::uint64_t file_size) {
  auto image = Exiv2::ImageFactory::open(file_name, false);
  read_metadata(*image);
  if (auto status = check_claimed_lengths(image->exifData(), file_size); !status) return status.failure();
  const Exiv2::PreviewManager previews(*image);
  Exiv2::PreviewPropertiesList candidates = previews.getPreviewProperties();
  // Most pixels first; previews of unknown size rank by their byte size after the known ones.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    const std::uint64_t pa = std::uint64_t{a.width_} * a.height_, pb = std::uint64_t{b.width_} * b.height_;
    return pa != pb ? pa > pb : a.size_ > b.size_;
  });
  for (const Exiv2::PreviewProperties& candidate : candidates) {
    if (candidate.size_ > file_size) continue;  // a claim the file cannot back
    if (auto status = check_buffer_limit("the embedded preview", candidate.size_); !status)
      return status.failure();
    if (auto jpeg = preview_jpeg(previews, candidate)) return std::move(*jpeg);
  }
  return camera_raw_format_error("the file holds no embedded JPEG preview");
}

}  // namespace

Failure camera_raw_format_error(std::string_view detail) {
  return fail(fmt::format("Format error decoding camera raw: {}", detail));
}

Outcome<Bytes> largest_embedded_jpeg(const SourceFile& source) {
  prepare_exiv2();
  // Exiv2 opens files by name; naming the open descriptor makes it read the file just checked.
  const std::string name = source.descriptor_path();
  try {
    return largest_preview(name, source.size());
  } catch (const std::bad_alloc&) {
    throw;  // the dispatcher answers it as running out of memory
  } catch (const std::exception& error) {
    // Exiv2 puts the file name in front of some texts; the caller's sentence names the path already.
    std::string_view detail = error.what();
    if (detail.starts_with(name + ": ")) detail.remove_prefix(name.size() + 2);
    return camera_raw_format_error(detail);
  } catch (...) {
    return camera_raw_format_error("unreadable metadata");
  }
}

}  // namespace zarvo
