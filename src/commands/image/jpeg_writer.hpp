#pragma once
// Baseline JFIF 1.02 encoding of 8-bit RGB rows into memory: the density given (unit 0 at 1 x 1,
// an aspect ratio only, unless told otherwise), Y, Cb and Cr
// each sampled 1 x 1, the standard quantisation tables scaled for the quality (IJG scale), the
// standard Huffman tables, no restart interval, and no other marker than an EXIF block and a colour
// profile, when given.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "commands/image/large_buffer.hpp"
#include "commands/outcome.hpp"

namespace zarvo {

// The JFIF header's pixel density: unit 0 gives only the pixels' aspect ratio, 1 dots per inch,
// 2 dots per centimetre.
struct JfifDensity {
  std::uint8_t unit = 0;
  std::uint16_t x = 1, y = 1;
  bool operator==(const JfifDensity&) const = default;
};

class JpegWriter {
 public:
  // `icc_profile`, when not empty, is written unchanged in the APP2 markers of a colour profile;
  // `exif`, when not empty, is the payload of one APP1 segment ("Exif\0\0" and its TIFF
  // structure, at most 65533 bytes), written right after the JFIF header as readers expect it.
  // The error text is libjpeg's.
  static Outcome<std::unique_ptr<JpegWriter>> start(std::uint32_t width, std::uint32_t height, int quality,
                                                    std::span<const std::uint8_t> icc_profile = {},
                                                    std::span<const std::uint8_t> exif = {},
                                                    JfifDensity density = {});
  ~JpegWriter();
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // Encodes the next `count` rows (width x 3 bytes each).
  Status write_rows(const std::uint8_t* rgb, std::uint32_t count);
  // Ends the stream after the last row.
  Status finish();
  // The complete file, valid after finish().
  std::string_view bytes() const;

  struct State;

 private:
  explicit JpegWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zarvo
