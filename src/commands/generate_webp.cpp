/*
 * Builds a reduced WebP proxy beside a source photo and returns its size, path and pixel
 * statistics. The proxy size is worked out in stored orientation, then turned upright, and checked
 * against the WebP limit and the buffer limit before any pixels are decoded. The rows are
 * resampled into RGBA and converted to sRGB, after which the source is closed. A turned image is
 * then placed upright, analysed, encoded into memory and written out. Picture and MemoryWriter tie
 * libwebp's structs to scope so every early return frees them, and plan_generate_webp estimates
 * the memory the command needs before it runs.
 */
#include "commands/generate_webp.hpp"

#include <fmt/format.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>

#include "commands/image/analysis.hpp"
#include "commands/image/colour_profile.hpp"
#include "commands/image/large_buffer.hpp"
#include "commands/image/orientation.hpp"
#include "commands/image/reader_support.hpp"
#include "commands/image/resample.hpp"
#include "commands/image/working_memory.hpp"
#include "commands/platform/atomic_file.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/source_path.hpp"
#include "commands/text/path_text.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kLabel = "proxy generation";
// The proxy's RGBA pixels plus the WebP encoder's picture and its working copies.
constexpr std::uint64_t kProxyBytesPerPixel = 12;

// Maps libwebp's error codes to readable text; any code not listed, including a newer one, falls
// to "unknown error".
std::string_view encoding_error_text(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_NULL_PARAMETER:
      return "missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the picture is larger than 16383 pixels on a side";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "the encoded partition is too large";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "the encoded data could not be collected";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the encoded file would be larger than 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT:
      return "encoding aborted";
    default:
      return "unknown error";
  }
}

// Owns one WebPPicture: the destructor frees the pixels the import allocated, on every return
// path. Copying is deleted because two copies would free the same buffers.
class Picture {
 public:
  Picture() { WebPPictureInit(&picture_); }
  ~Picture() { WebPPictureFree(&picture_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  WebPPicture* get() { return &picture_; }

 private:
  WebPPicture picture_;
};

// Gathers the encoded bytes in libwebp's growing buffer. The view returned by bytes() points into
// that buffer, so it is valid only while this object lives.
class MemoryWriter {
 public:
  MemoryWriter() { WebPMemoryWriterInit(&writer_); }
  ~MemoryWriter() { WebPMemoryWriterClear(&writer_); }
  MemoryWriter(const MemoryWriter&) = delete;
  MemoryWriter& operator=(const MemoryWriter&) = delete;
  WebPMemoryWriter* get() { return &writer_; }
  std::string_view bytes() const { return {reinterpret_cast<const char*>(writer_.mem), writer_.size}; }

 private:
  WebPMemoryWriter writer_;
};

// Lossy WebP of the RGBA rows with libwebp's default configuration, the given quality and alpha
// compression; the error is the encoder's.
Status encode_webp(const std::uint8_t* rgba, ImageSize size, std::uint8_t quality, MemoryWriter& writer) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return fail("the encoder library does not match its headers");
  config.lossless = 0;
  config.quality = static_cast<float>(quality);
  config.alpha_compression = 1;
  if (!WebPValidateConfig(&config))
    return fail(std::string(encoding_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION)));
  Picture picture;
  picture.get()->use_argb = 1;
  picture.get()->width = static_cast<int>(size.width);
  picture.get()->height = static_cast<int>(size.height);
  // Rows are packed with no padding, so the stride is width times 4 bytes. Since width is at most
  // WEBP_MAX_DIMENSION (16383), the stride of at most 65532 fits in an int.
  if (!WebPPictureImportRGBA(picture.get(), rgba, static_cast<int>(size.width * 4)))
    return fail(std::string(encoding_error_text(picture.get()->error_code)));
  // WebPMemoryWrite appends each chunk the encoder produces to the writer reached through
  // custom_ptr.
  picture.get()->writer = WebPMemoryWrite;
  picture.get()->custom_ptr = writer.get();
  if (!WebPEncode(&config, picture.get()))
    return fail(std::string(encoding_error_text(picture.get()->error_code)));
  return success();
}

}  // namespace

std::filesystem::path proxy_path_for(const std::filesystem::path& canonical) {
  return output_path_beside(canonical, ".proxy.webp", "proxy");
}

// Example: 6000x4000 at edge 2048 gives ratio min(0.3413, 0.512) = 0.3413, so the size is
// 2048x1365. The floor of 1 matters for thin images: 10000x3 at edge 100 would otherwise round its
// height 0.03 down to 0.
ImageSize proxy_size(ImageSize source, std::uint32_t edge) {
  if (std::max(source.width, source.height) <= edge) return source;
  const double ratio = std::min(double(edge) / source.width, double(edge) / source.height);
  const auto side = [&](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(length * ratio)));
  };
  return ImageSize{side(source.width), side(source.height)};
}

Outcome<WebpProxyResult> generate_webp(std::string_view path, std::uint32_t max_edge, std::uint8_t quality) {
  auto canonical = resolve_source_path(path, kLabel);
  if (!canonical) return canonical.failure();
  // An edge of 0 becomes 1, and quality is capped at libwebp's top value of 100. The clamped
  // values are the ones reported in the result.
  const std::uint32_t edge = std::max<std::uint32_t>(max_edge, 1);
  const std::uint8_t used_quality = std::min<std::uint8_t>(quality, 100);
  const auto decode_failure = [&](const std::string& description) {
    return fail(fmt::format("Failed to decode image for proxy generation ({}): {}", display_path(*canonical),
                            description));
  };

  auto source = SourceFile::open(*canonical);
  if (!source) return decode_failure(source.error());
  auto reader = open_image(*source);
  if (!reader) return decode_failure(reader.error());
  const Orientation orientation = read_orientation(*source);
  const PixelLayout& layout = (*reader)->layout();
  // Resampled as stored (the decoder's rows come that way), then placed upright.
  const ImageSize stored = proxy_size({layout.width, layout.height}, edge);
  const ImageSize size = orientation.upright_size(stored);
  // Refused before any pixel is decoded: the encoder would reject the finished proxy anyway.
  if (size.width > WEBP_MAX_DIMENSION || size.height > WEBP_MAX_DIMENSION)
    return fail(fmt::format("Failed to encode proxy for {}: {}", display_path(*canonical),
                            encoding_error_text(VP8_ENC_ERROR_BAD_DIMENSION)));
  // One count serves both the upright and the as-stored buffers, because turning only swaps width
  // and height. Each buffer holds 4 bytes per pixel.
  const std::size_t pixels = std::size_t{size.width} * size.height;
  if (auto status = check_buffer_limit("the RGBA proxy", pixels * 4); !status)
    return decode_failure(status.error());
  auto reserved = reserve_buffer("the RGBA proxy", pixels * 4);
  if (!reserved) return decode_failure(reserved.error());
  LargeBuffer rgba = std::move(*reserved);
  // A turned proxy is resampled as stored and then placed upright in one pass by one thread: the
  // resampler's threads writing columns side by side would fight over every cache line.
  LargeBuffer as_stored;
  if (!orientation.upright()) {
    auto turned = reserve_buffer("the RGBA proxy as stored", pixels * 4);
    if (!turned) return decode_failure(turned.error());
    as_stored = std::move(*turned);
  }
  // An upright image is resampled straight into the final buffer, with no second copy.
  std::uint8_t* resampled = orientation.upright() ? rgba.data() : as_stored.data();
  if (auto status = resample_to_rgba(**reader, stored.width, stored.height, resampled); !status)
    return decode_failure(status.error());
  // The job service and the results card see the photo's colours, not its numbers: the small
  // picture is converted, never the full frame. The hash, which reads the numbers, is left as is.
  convert_rgba_to_srgb((*reader)->icc_profile(), resampled, pixels);
  reader->reset();  // the file is closed as soon as its pixels are read
  *source = SourceFile();
  if (!orientation.upright()) {
    // All stored rows are placed, 4 bytes per pixel, into the upright buffer. The as-stored copy
    // is freed right away, so only one frame is held while encoding.
    UprightPlacement(orientation, stored).place_rows<4>(as_stored.data(), 0, stored.height, rgba.data());
    as_stored = LargeBuffer();
  }

  WebpProxyResult result;
  // Taken from the upright sRGB pixels before encoding, because the RGBA buffer is released once
  // the encoder is done.
  result.analysis = analyse_rgba(rgba.data(), pixels);
  MemoryWriter encoded;
  if (auto status = encode_webp(rgba.data(), size, used_quality, encoded); !status)
    return fail(fmt::format("Failed to encode proxy for {}: {}", display_path(*canonical), status.error()));
  // Freed before the write, so only the encoded bytes are held in memory while the file is
  // written.
  rgba = LargeBuffer();

  const std::filesystem::path proxy = proxy_path_for(*canonical);
  auto byte_size = write_output(
      proxy, encoded.bytes(),
      {"Failed to write proxy file", "Failed to write proxy file", "Failed to inspect proxy file"});
  if (!byte_size) return byte_size.failure();

  result.path = display_path(proxy);
  result.max_edge = edge;
  result.quality = used_quality;
  result.width = size.width;
  result.height = size.height;
  result.byte_size = *byte_size;
  return result;
}

// Adds the proxy's per-pixel cost to the decoder's estimate, with the proxy pixel count capped at
// the decoded count. Example: a 2048x1365 proxy adds 2,795,520 × 12 = 33,546,240 bytes. An unknown
// source size adds nothing, and quality plays no part in the plan.
CommandPlan plan_generate_webp(std::string_view path, std::uint32_t max_edge, std::uint8_t) {
  const std::filesystem::path source = planned_path(path);
  const DecodeMemory decode = estimate_decode_memory(source);
  std::uint64_t memory = decode.bytes;
  if (decode.size) {
    const ImageSize proxy = proxy_size(*decode.size, std::max<std::uint32_t>(max_edge, 1));
    memory += std::min(std::uint64_t{proxy.width} * proxy.height, decode.pixels) * kProxyBytesPerPixel;
  }
  return {
      CommandLane::pool, {source.native()}, {planned_path(proxy_path_for(source).native()).native()}, memory};
}

}  // namespace zarvo
