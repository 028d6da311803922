#pragma once
// Picture decoders chosen by the file extension alone. A reader delivers rows top to bottom in
// the sample layout the file stores (grey, grey and alpha, RGB or RGBA; 8 or 16 bits or float),
// so callers can resample or convert while the decoder is still reading. No orientation tag is
// applied here (see orientation.hpp). Failures are the decoder's description ("Format error
// decoding Png: ..."); the command puts it into its own sentence.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "commands/outcome.hpp"

namespace zarvo {

enum class SampleType : std::uint8_t { u8, u16, f32 };

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PixelLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  SampleType sample = SampleType::u8;

  std::size_t sample_bytes() const {
    return sample == SampleType::u8 ? 1 : sample == SampleType::u16 ? 2 : 4;
  }
  std::size_t pixel_bytes() const { return channels * sample_bytes(); }
  std::size_t row_bytes() const { return std::size_t{width} * pixel_bytes(); }
  std::uint64_t frame_bytes() const { return std::uint64_t{height} * row_bytes(); }
};

// A picture whose decoded buffer would need more than this is refused before any pixel is read.
inline constexpr std::uint64_t kDecodeMemoryLimit = 536'870'912;

// Refuses a buffer of `bytes` beyond kDecodeMemoryLimit with a sentence naming `what` and the limit:
// "Memory limit exceeded: the decoded picture needs 1024 MiB, more than the 512 MiB limit".
Status check_buffer_limit(std::string_view what, unsigned __int128 bytes);

class ImageReader {
 public:
  virtual ~ImageReader() = default;
  const PixelLayout& layout() const { return layout_; }
  // The picture's size as the file stores it; larger than the layout's when the decoder reduces it.
  virtual ImageSize stored_size() const { return {layout_.width, layout_.height}; }

  // Decodes the next `count` rows into `out`: count x row_bytes() bytes, rows without gaps, samples
  // in host byte order. After a failure the reader is spent.
  virtual Status read_rows(std::uint8_t* out, std::uint32_t count) = 0;

  // The colour profile the file embeds for the colour pixels it delivers, byte for byte, known once
  // the header is read; empty when it has none, its pieces do not fit together, it is larger than
  // kProfileByteLimit, or the pixels are grey or converted from CMYK. Unchecked: see
  // colour_profile.hpp before using it.
  const std::vector<std::uint8_t>& icc_profile() const { return icc_profile_; }

 protected:
  PixelLayout layout_;
  std::vector<std::uint8_t> icc_profile_;
};

using ImageReaderPtr = std::unique_ptr<ImageReader>;

class SourceFile;

// Opens the source with the decoder its extension names and reads the header. The decoder reads
// through the source's descriptor, so whatever the path names by now is never read. The path
// form opens the source first.
Outcome<ImageReaderPtr> open_image(const SourceFile& source);
Outcome<ImageReaderPtr> open_image(const std::filesystem::path& canonical);

// Like open_image, but the decoder may reduce the picture while it decodes, as long as its shorter
// side stays at least `short_side` pixels (libjpeg's scaled inverse DCT); other formats decode as
// stored. For a picture that is only shown, which then passes through the resampler.
Outcome<ImageReaderPtr> open_image_reduced(const SourceFile& source, std::uint32_t short_side);

// A JPEG held in memory (an embedded preview), decoded like a JPEG file.
Outcome<ImageReaderPtr> open_jpeg_bytes(std::vector<std::uint8_t> bytes);

// Width and height from the decoder's header, without decoding pixels or applying the memory limit.
// Reads at most the header's bytes, so a scheduler can ask it for a command's working memory.
Outcome<ImageSize> probe_image_size(const SourceFile& source);
Outcome<ImageSize> probe_image_size(const std::filesystem::path& canonical);

}  // namespace zarvo
