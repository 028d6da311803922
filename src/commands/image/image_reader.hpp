#pragma once
// What a format reader delivers: the sample layout of its rows and the rows themselves, top to
// bottom, so callers can resample or convert while the decoder is still reading.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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

// The largest colour profile a reader keeps. The RGB profiles cameras and editors embed hold a few
// kilobytes, table-based ones up to about a megabyte; a JPEG may hold 16 MiB in 255 pieces, and a
// hostile file may repeat its pieces without end.
inline constexpr std::size_t kProfileByteLimit = std::size_t{4} << 20;

// How the file stores the colours a reader delivers, which decides whether its profile describes them.
enum class StoredColour : std::uint8_t {
  rgb,   // RGB, YCbCr the decoder turns into RGB, or a palette of RGB colours
  grey,  // its profile describes grey, which the RGB consumers of a reader cannot use
  cmyk,  // turned into RGB by a plain formula, so its profile describes none of the colours handed on
  other,
};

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
  // kProfileByteLimit, or the colours are not stored as RGB (see keep_icc_profile). Unchecked: see
  // colour_profile.hpp before using it.
  const std::vector<std::uint8_t>& icc_profile() const { return icc_profile_; }

 protected:
  // Whether a profile of `bytes` is kept: asked before a reader reads or gathers one.
  static bool profile_fits(std::uint64_t bytes) { return bytes <= kProfileByteLimit; }

  // Keeps the profile the file embeds beside colours it stores as `stored`, when the profile fits
  // and describes the colours delivered: only those stored as RGB.
  void keep_icc_profile(std::span<const std::uint8_t> profile, StoredColour stored) {
    if (stored == StoredColour::rgb && profile_fits(profile.size()))
      icc_profile_.assign(profile.begin(), profile.end());
  }

  PixelLayout layout_;

 private:
  std::vector<std::uint8_t> icc_profile_;
};

using ImageReaderPtr = std::unique_ptr<ImageReader>;

}  // namespace zarvo
