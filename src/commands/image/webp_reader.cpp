// WebP through libwebp: still pictures as RGB or RGBA, an animation as its first frame on the
// canvas (RGBA).
#include <cerrno>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "commands/image/large_buffer.hpp"
#include "commands/image/reader_support.hpp"
#include "commands/source_path.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kFormat = "WebP";

std::string_view status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "invalid bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "decoding suspended";
    case VP8_STATUS_USER_ABORT: return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data (the file ends early)";
    default: return "unknown error";
  }
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

class WebpReader final : public ImageReader {
 public:
  Status open(std::vector<std::uint8_t> bytes, bool enforce_limit) {
    bytes_ = std::move(bytes);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes_.data(), bytes_.size(), &features);
    if (status != VP8_STATUS_OK) return format_error(kFormat, status_text(status));
    animated_ = features.has_animation != 0;
    if (animated_) {
      WebPAnimDecoderOptions options;
      WebPAnimDecoderOptionsInit(&options);
      options.color_mode = MODE_RGBA;
      options.use_threads = 0;
      const WebPData data{bytes_.data(), bytes_.size()};
      animation_.reset(WebPAnimDecoderNew(&data, &options));
      WebPAnimInfo info;
      if (!animation_ || !WebPAnimDecoderGetInfo(animation_.get(), &info))
        return format_error(kFormat, "invalid animation");
      layout_.width = info.canvas_width;
      layout_.height = info.canvas_height;
      layout_.channels = 4;
    } else {
      layout_.width = static_cast<std::uint32_t>(features.width);
      layout_.height = static_cast<std::uint32_t>(features.height);
      layout_.channels = features.has_alpha ? 4 : 3;
    }
    layout_.sample = SampleType::u8;
    if (enforce_limit) return check_memory_limit(layout_);
    return success();
  }

  Status read_rows(std::uint8_t* out, std::uint32_t count) override {
    if (!decoded_) {
      if (auto status = decode(); !status) return status;
      decoded_ = true;
    }
    const std::size_t row_bytes = layout_.row_bytes();
    std::memcpy(out, frame_ + next_row_ * row_bytes, count * row_bytes);
    next_row_ += count;
    return success();
  }

 private:
  Status decode() {
    const std::size_t row_bytes = layout_.row_bytes();
    if (animated_) {
      std::uint8_t* canvas = nullptr;
      int timestamp = 0;
      if (!WebPAnimDecoderGetNext(animation_.get(), &canvas, &timestamp) || canvas == nullptr)
        return format_error(kFormat, "the first frame could not be decoded");
      frame_ = canvas;  // owned by the animation decoder, valid until it is deleted
      return success();
    }
    pixels_ = LargeBuffer(static_cast<std::size_t>(layout_.frame_bytes()));
    if (pixels_.empty()) return fail("Memory limit exceeded");
    const std::size_t size = pixels_.size();
    const bool ok = layout_.channels == 4
                        ? WebPDecodeRGBAInto(bytes_.data(), bytes_.size(), pixels_.data(), size, static_cast<int>(row_bytes))
                        : WebPDecodeRGBInto(bytes_.data(), bytes_.size(), pixels_.data(), size, static_cast<int>(row_bytes));
    if (!ok) {
      WebPDecoderConfig config;
      WebPInitDecoderConfig(&config);
      const VP8StatusCode status = WebPGetFeatures(bytes_.data(), bytes_.size(), &config.input);
      return format_error(kFormat, status_text(status == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : status));
    }
    frame_ = pixels_.data();
    return success();
  }

  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> animation_;
  LargeBuffer pixels_;
  const std::uint8_t* frame_ = nullptr;
  bool animated_ = false;
  bool decoded_ = false;
  std::uint32_t next_row_ = 0;
};

Outcome<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  auto file = open_for_reading(path);
  if (!file) return file.failure();
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file->get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file->get())) return fail(os_error_text(errno));
  return bytes;
}

}  // namespace

Outcome<ImageReaderPtr> open_webp_file(const std::filesystem::path& path, bool enforce_limit) {
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes.failure();
  auto reader = std::make_unique<WebpReader>();
  if (auto status = reader->open(std::move(*bytes), enforce_limit); !status) return status.failure();
  return ImageReaderPtr(std::move(reader));
}

}  // namespace zarvo
