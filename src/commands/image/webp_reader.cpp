// WebP through libwebp: still pictures as RGB or RGBA, an animation as its first frame on the
// canvas (RGBA). The file is never copied whole: the header is read from its first bytes, and the
// bitstream is fed from the descriptor to the incremental decoder, which writes straight into the
// one picture buffer, so an animation costs one canvas, not the two of libwebp's frame compositor.
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/image/format_readers.hpp"
#include "commands/image/large_buffer.hpp"
#include "commands/image/reader_support.hpp"
#include "commands/platform/source_file.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kFormat = "WebP";
constexpr std::size_t kReadChunk = std::size_t{1} << 16;
constexpr std::size_t kChunkHeader = 8;   // four-character code, then the little-endian payload size
constexpr std::size_t kRiffHeader = 12;   // "RIFF", size, "WEBP"
constexpr std::size_t kFrameHeader = 16;  // of an ANMF payload: offsets, size, duration, flags

std::string_view status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "invalid bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "decoding suspended";
    case VP8_STATUS_USER_ABORT:
      return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data (the file ends early)";
    default:
      return "unknown error";
  }
}

std::uint32_t le24(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
}
std::uint32_t le32(const std::uint8_t* p) { return le24(p) | (std::uint32_t{p[3]} << 24); }

struct IncrementalDecoderDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Where the first frame of an animation lies in the file and on the canvas.
struct FirstFrame {
  std::uint64_t begin = 0, end = 0;  // its bitstream (ALPH and VP8, or VP8L)
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

class WebpReader final : public ImageReader {
 public:
  Status open(SourceFile file, bool enforce_limit) {
    file_ = std::move(file);
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(file_.size(), kReadChunk)));
    auto got = file_.read_at(0, head.data(), head.size());
    if (!got) return got.failure();
    head.resize(*got);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(head.data(), head.size(), &features);
    if (status != VP8_STATUS_OK) return format_error(kFormat, status_text(status));
    // libwebp reads no further than the RIFF size says; neither do we.
    end_ = file_.size();
    if (head.size() >= kRiffHeader && std::memcmp(head.data(), "RIFF", 4) == 0)
      end_ = std::min<std::uint64_t>(end_, kChunkHeader + std::uint64_t{le32(head.data() + 4)});
    keep_colour_profile(head);
    animated_ = features.has_animation != 0;
    layout_.width = static_cast<std::uint32_t>(features.width);
    layout_.height = static_cast<std::uint32_t>(features.height);
    layout_.channels = animated_ || features.has_alpha ? 4 : 3;
    layout_.sample = SampleType::u8;
    if (enforce_limit) return check_memory_limit(layout_, decoder_buffers(features));
    return success();
  }

  Status read_rows(std::uint8_t* out, std::uint32_t count) override {
    if (!decoded_) {
      if (auto status = decode(); !status) return status;
      decoded_ = true;
    }
    const std::size_t row_bytes = layout_.row_bytes();
    std::memcpy(out, pixels_.data() + next_row_ * row_bytes, count * row_bytes);
    next_row_ += count;
    return success();
  }

 private:
  // A profile sits in an ICCP chunk right after the extended header (VP8X, 10 bytes of payload).
  void keep_colour_profile(const std::vector<std::uint8_t>& head) {
    constexpr std::size_t kProfileAt = kRiffHeader + kChunkHeader + 10;
    if (head.size() < kProfileAt + kChunkHeader || std::memcmp(head.data() + kRiffHeader, "VP8X", 4) != 0 ||
        std::memcmp(head.data() + kProfileAt, "ICCP", 4) != 0)
      return;
    const std::uint32_t size = le32(head.data() + kProfileAt + 4);
    if (!profile_fits(size) || kProfileAt + kChunkHeader + std::uint64_t{size} > end_) return;
    std::vector<std::uint8_t> profile(size);
    auto got = file_.read_at(kProfileAt + kChunkHeader, profile.data(), size);
    if (got && *got == size) keep_icc_profile(profile, StoredColour::rgb);  // WebP stores only RGB
  }

  Status decode() {
    FirstFrame frame{0, end_, 0, 0, layout_.width, layout_.height};
    if (animated_) {
      auto found = find_first_frame();
      if (!found) return found.failure();
      frame = *found;
    }
    // Zero-filled: the canvas around an animation's first frame is transparent black.
    auto pixels = reserve_buffer("the decoded picture", layout_.frame_bytes());
    if (!pixels) return pixels.failure();
    pixels_ = std::move(*pixels);
    const std::size_t stride = layout_.row_bytes();
    std::uint8_t* start = pixels_.data() + frame.y * stride + std::size_t{frame.x} * layout_.pixel_bytes();
    const std::size_t size = (frame.height - 1) * stride + std::size_t{frame.width} * layout_.pixel_bytes();
    return decode_into(frame, start, size, stride);
  }

  // What libwebp allocates beyond our canvas: a lossless bitstream is decoded through a whole
  // frame of 32-bit pixels, a lossy one with alpha through a whole alpha plane. An animation's
  // first frame may be either and is no larger than the canvas.
  std::uint64_t decoder_buffers(const WebPBitstreamFeatures& features) const {
    const std::uint64_t pixels = std::uint64_t{layout_.width} * layout_.height;
    if (features.format == 1) return features.has_alpha ? pixels : 0;  // lossy
    return pixels * 4;
  }

  // Walks the chunks after the RIFF header to the first ANMF, reading only chunk headers.
  Outcome<FirstFrame> find_first_frame() const {
    std::uint8_t header[kChunkHeader + kFrameHeader];
    for (std::uint64_t offset = kRiffHeader; offset + kChunkHeader <= end_;) {
      auto got = file_.read_at(offset, header, sizeof header);
      if (!got) return got.failure();
      if (*got < kChunkHeader) break;
      const std::uint64_t payload = le32(header + 4);
      const std::uint64_t next = offset + kChunkHeader + payload + (payload & 1);
      if (std::memcmp(header, "ANMF", 4) == 0) {
        if (*got < sizeof header || payload < kFrameHeader) break;
        const std::uint8_t* fields = header + kChunkHeader;
        FirstFrame frame;
        frame.x = 2 * le24(fields);
        frame.y = 2 * le24(fields + 3);
        frame.width = 1 + le24(fields + 6);
        frame.height = 1 + le24(fields + 9);
        frame.begin = offset + kChunkHeader + kFrameHeader;
        frame.end = std::min(offset + kChunkHeader + payload, end_);
        if (std::uint64_t{frame.x} + frame.width > layout_.width ||
            std::uint64_t{frame.y} + frame.height > layout_.height)
          return format_error(kFormat, "the first frame lies outside the canvas");
        return frame;
      }
      offset = next;
    }
    return format_error(kFormat, "the first frame could not be decoded");
  }

  // Feeds the bitstream in chunks until the decoder has the whole frame at `out`.
  Status decode_into(const FirstFrame& frame, std::uint8_t* out, std::size_t size, std::size_t stride) const {
    WebPDecBuffer buffer;
    if (!WebPInitDecBuffer(&buffer)) return format_error(kFormat, status_text(VP8_STATUS_INVALID_PARAM));
    buffer.colorspace = layout_.channels == 4 ? MODE_RGBA : MODE_RGB;
    buffer.is_external_memory = 1;
    buffer.u.RGBA.rgba = out;
    buffer.u.RGBA.stride = static_cast<int>(stride);
    buffer.u.RGBA.size = size;
    const std::unique_ptr<WebPIDecoder, IncrementalDecoderDeleter> decoder(WebPINewDecoder(&buffer));
    if (!decoder) return format_error(kFormat, status_text(VP8_STATUS_OUT_OF_MEMORY));
    std::vector<std::uint8_t> chunk(kReadChunk);
    bool size_checked = !animated_;
    for (std::uint64_t offset = frame.begin; offset < frame.end;) {
      auto got =
          file_.read_at(offset, chunk.data(),
                        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), frame.end - offset)));
      if (!got) return got.failure();
      if (*got == 0) break;
      // A frame whose bitstream is not the size its header gives would land elsewhere on the canvas.
      if (!size_checked) {
        int width = 0, height = 0;
        if (WebPGetInfo(chunk.data(), *got, &width, &height) &&
            (static_cast<std::uint32_t>(width) != frame.width ||
             static_cast<std::uint32_t>(height) != frame.height))
          return format_error(kFormat, "the first frame is not the size its header gives");
        size_checked = true;
      }
      const VP8StatusCode status = WebPIAppend(decoder.get(), chunk.data(), *got);
      if (status == VP8_STATUS_OK) return success();
      if (status != VP8_STATUS_SUSPENDED) return format_error(kFormat, status_text(status));
      offset += *got;
    }
    return format_error(kFormat, status_text(VP8_STATUS_NOT_ENOUGH_DATA));
  }

  SourceFile file_;
  std::uint64_t end_ = 0;
  LargeBuffer pixels_;
  bool animated_ = false;
  bool decoded_ = false;
  std::uint32_t next_row_ = 0;
};

}  // namespace

Outcome<ImageReaderPtr> open_webp_file(const std::filesystem::path& path, bool enforce_limit) {
  auto file = SourceFile::open(path);
  if (!file) return file.failure();
  auto reader = std::make_unique<WebpReader>();
  if (auto status = reader->open(std::move(*file), enforce_limit); !status) return status.failure();
  return ImageReaderPtr(std::move(reader));
}

}  // namespace zarvo
