#pragma once
// Tone and colour statistics of an 8-bit RGBA picture, in double precision, each rounded to four
// decimals (halves away from zero). Alpha is not read.

#include <cstddef>
#include <cstdint>

namespace zarvo {

struct ImageAnalysis {
  double average_luminance = 0;
  double contrast = 0;
  double average_saturation = 0;
  double warmth = 0;
  double tint_bias = 0;
  double shadow_ratio = 0;
  double highlight_ratio = 0;
};

ImageAnalysis analyse_rgba(const std::uint8_t* rgba, std::size_t pixel_count);

}  // namespace zarvo
