#pragma once
// The export's basic tone and colour adjustments: factors formed once per image from the
// parameters, then one single-precision formula per pixel, every operation rounded to single
// precision in the order written.

#include <cstddef>
#include <cstdint>

namespace zarvo {

struct AdjustmentFactors {
  float exposure_gain = 1;
  float contrast = 1;
  float saturation = 1;
  float vibrance = 0;
  float temperature_shift = 0;
  float tint_shift = 0;
  float red_temperature_gain = 1;
  float red_tint_gain = 1;
  float green_gain = 1;
  float blue_temperature_gain = 1;
  float blue_tint_gain = 1;
  float highlight_amount = 0;
  float shadow_amount = 0;
  float white_black_offset = 0;
  bool black_and_white = false;
};

// Applies the adjustments in place to `pixel_count` RGB pixels (three bytes each).
class PixelAdjuster {
 public:
  explicit PixelAdjuster(const AdjustmentFactors& factors);
  void apply(std::uint8_t* rgb, std::size_t pixel_count) const;

 private:
  AdjustmentFactors factors_;
  // The gain-and-contrast step depends on one stored value of one channel only, so it is
  // tabulated per channel with exactly the per-pixel arithmetic.
  float red_[256], green_[256], blue_[256];
};

}  // namespace zarvo
