/*
 * Reduces an RGBA image to rounded statistics: mean luminance, its standard deviation as contrast,
 * mean saturation, warmth, tint, and the share of shadow and highlight pixels. The alpha byte is
 * never read.
 */
#include "commands/image/analysis.hpp"

#include <algorithm>
#include <cmath>

namespace zarvo {
namespace {

double luminance(const std::uint8_t* pixel) {
  const double r = pixel[0] / 255.0, g = pixel[1] / 255.0, b = pixel[2] / 255.0;
  return (0.2126 * r + 0.7152 * g) + 0.0722 * b;
}

double four_decimals(double value) { return std::round(value * 10000.0) / 10000.0; }

}  // namespace

ImageAnalysis analyse_rgba(const std::uint8_t* rgba, std::size_t pixel_count) {
  ImageAnalysis analysis;
  // An empty image returns the struct untouched, before any division by n.
  if (pixel_count == 0) return analysis;
  const double n = static_cast<double>(pixel_count);
  double luminance_sum = 0, saturation_sum = 0, warmth_sum = 0, tint_sum = 0, shadows = 0, highlights = 0;
  for (std::size_t i = 0; i < pixel_count; ++i) {
    const std::uint8_t* pixel = rgba + i * 4;
    const double r = pixel[0] / 255.0, g = pixel[1] / 255.0, b = pixel[2] / 255.0;
    const double l = luminance(pixel);
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    luminance_sum += l;
    // A black pixel has no hue, so its saturation counts as 0 rather than dividing by zero.
    saturation_sum += mx == 0.0 ? 0.0 : (mx - mn) / mx;
    warmth_sum += r - b;
    tint_sum += g - (r + b) * 0.5;
    // Both bounds are inclusive: luminance exactly 0.18 counts as shadow.
    if (l <= 0.18) shadows += 1;
    if (l >= 0.82) highlights += 1;
  }
  const double mean = luminance_sum / n;
  // The second pass recomputes each luminance, the same value bit for bit, instead of keeping a
  // list of eight bytes per pixel.
  double squares = 0;
  for (std::size_t i = 0; i < pixel_count; ++i) {
    const double d = luminance(rgba + i * 4) - mean;
    squares += d * d;
  }
  analysis.average_luminance = four_decimals(mean);
  // This is the population standard deviation, dividing by n rather than n - 1.
  analysis.contrast = four_decimals(std::sqrt(squares / n));
  analysis.average_saturation = four_decimals(saturation_sum / n);
  analysis.warmth = four_decimals(warmth_sum / n);
  analysis.tint_bias = four_decimals(tint_sum / n);
  analysis.shadow_ratio = four_decimals(shadows / n);
  analysis.highlight_ratio = four_decimals(highlights / n);
  return analysis;
}

}  // namespace zarvo
