#pragma once
// Tone and colour statistics of an 8-bit RGBA picture, in double precision, each rounded to four
// decimals (halves away from zero). Alpha is not read.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "commands/json/record_layout.hpp"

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

template <>
struct RecordLayout<ImageAnalysis> {
  static constexpr std::string_view name = "ImageAnalysis";
  static constexpr std::tuple fields{
      field<&ImageAnalysis::average_luminance>("averageLuminance"),
      field<&ImageAnalysis::contrast>("contrast"),
      field<&ImageAnalysis::average_saturation>("averageSaturation"),
      field<&ImageAnalysis::warmth>("warmth"),
      field<&ImageAnalysis::tint_bias>("tintBias"),
      field<&ImageAnalysis::shadow_ratio>("shadowRatio"),
      field<&ImageAnalysis::highlight_ratio>("highlightRatio"),
  };
};

ImageAnalysis analyse_rgba(const std::uint8_t* rgba, std::size_t pixel_count);

}  // namespace zarvo
