#pragma once
// Lanczos resampling with three lobes: separable, first along columns (rows of the result) and
// then along rows, in single precision. The support is 3 source pixels on each side of the
// sample's centre, widened by the reduction factor when the picture shrinks.

#include <array>
#include <cstdint>
#include <vector>

#include "commands/image/decode.hpp"

namespace zarvo {

// The filter taps of one axis: output sample i reads `count[i]` inputs from `first[i]` on, with
// the weights at `weights[offset[i]]`; `sums[i]` is the sum of its raw weights.
struct AxisWeights {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> offset;
  std::vector<float> weights;
  std::vector<float> sums;
  std::uint32_t max_taps = 0;
};

// Raw weights, or (`normalise`) weights divided by their sum so each output's weights add to 1.
AxisWeights lanczos3_weights(std::uint32_t in_size, std::uint32_t out_size, bool normalise);

// Reads every row of `reader` and writes the picture, resampled to width x height when that differs
// from its size, as 8-bit RGBA into `rgba` (width x height x 4 bytes). Samples keep the decoded
// layout through the filter, are clamped to their channel's range and rounded, and are then
// reduced to 8 bits; grey is copied into R, G and B and a picture without alpha gets alpha 255.
Status resample_to_rgba(ImageReader& reader, std::uint32_t width, std::uint32_t height, std::uint8_t* rgba);

// Reads every row of `reader`, turns it into 8-bit grey at full size and reduces that to 9 columns
// by 8 rows, rounding to whole grey levels after each pass. Row-major, 72 values.
Outcome<std::array<std::uint8_t, 72>> reduce_to_grey_grid(ImageReader& reader);

}  // namespace zarvo
