/*
 * Adjusts RGB bytes in place for export. The constructor turns each possible stored byte into a
 * per-channel value after gain and contrast, so `apply` only looks values up. `apply` then works
 * through blocks of up to kBlock pixels: it spreads each block into three channel arrays through
 * those tables, runs `adjust_block` for saturation, vibrance, shadows, highlights and the white
 * and black offset, and writes the results back as levels 0 to 255.
 */
#include "commands/image/adjust.hpp"

#include <algorithm>
#include <cmath>

#include "commands/image/sample_math.hpp"

namespace zarvo {
namespace {

float clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

float luminance(float r, float g, float b) { return (0.2126f * r + 0.7152f * g) + 0.0722f * b; }

}  // namespace

// Each entry is clamped to 0..1; with gain 1 and contrast 1.2, byte 255 gives (1 - 0.5) x 1.2 +
// 0.5 = 1.1, stored as 1.
PixelAdjuster::PixelAdjuster(const AdjustmentFactors& factors) : factors_(factors) {
  const float gain = factors.exposure_gain, contrast = factors.contrast;
  for (int v = 0; v < 256; ++v) {
    const float stored = static_cast<float>(v) / 255.0f;
    red_[v] = clamp(
        ((stored * factors.red_temperature_gain * factors.red_tint_gain * gain) - 0.5f) * contrast + 0.5f,
        0.0f, 1.0f);
    green_[v] = clamp(((stored * factors.green_gain * gain) - 0.5f) * contrast + 0.5f, 0.0f, 1.0f);
    blue_[v] = clamp(
        ((stored * factors.blue_temperature_gain * factors.blue_tint_gain * gain) - 0.5f) * contrast + 0.5f,
        0.0f, 1.0f);
  }
}

namespace {

// Pixels are adjusted in blocks laid out channel by channel, so the compiler can run the formula
// on a vector of pixels at once; rgb is interleaved, which would defeat that.
constexpr std::size_t kBlock = 256;

// clamp(c, 0, 1) x 255, rounded to the nearest level.
inline float to_level(float c) { return round_half_up(clamp(c, 0.0f, 1.0f) * 255.0f); }

template <bool kBlackAndWhite>
ZARVO_VECTOR_CLONES void adjust_block(float* __restrict r, float* __restrict g, float* __restrict b,
                                      std::size_t count, const AdjustmentFactors& factors) {
  const float vibrance = factors.vibrance, saturation = factors.saturation;
  const float highlight_amount = factors.highlight_amount, shadow_amount = factors.shadow_amount;
  const float offset = factors.white_black_offset;
  for (std::size_t i = 0; i < count; ++i) {
    const float r1 = r[i], g1 = g[i], b1 = b[i];
    const float l = luminance(r1, g1, b1);
    // The spread between the largest and smallest channel sets how much vibrance applies: a grey
    // pixel (spread 0) gets all of it, a fully saturated one (spread 1) none.
    const float spread = clamp(std::max(std::max(r1, g1), b1) - std::min(std::min(r1, g1), b1), 0.0f, 1.0f);
    const float mix = (1.0f - spread) * vibrance + saturation;
    const float r2 = (r1 - l) * mix + l, g2 = (g1 - l) * mix + l, b2 = (b1 - l) * mix + l;
    const float l2 = luminance(r2, g2, b2);
    // Highlights and shadows are weighted by the luminance after the colour mix, so a pixel with
    // l2 = 1 and highlight_amount 1 is lifted by 0.18.
    const float highlight = clamp(l2, 0.0f, 1.0f) * highlight_amount * 0.18f;
    const float shadow = clamp(1.0f - l2, 0.0f, 1.0f) * shadow_amount * 0.25f;
    const float r3 = ((r2 + shadow) + highlight) + offset;
    const float g3 = ((g2 + shadow) + highlight) + offset;
    const float b3 = ((b2 + shadow) + highlight) + offset;
    if constexpr (kBlackAndWhite) {
      const float y = luminance(r3, g3, b3);
      r[i] = g[i] = b[i] = to_level(y);
    } else {
      r[i] = to_level(r3);
      g[i] = to_level(g3);
      b[i] = to_level(b3);
    }
  }
}

}  // namespace

void PixelAdjuster::apply(std::uint8_t* rgb, std::size_t pixel_count) const {
  alignas(64) float r[kBlock], g[kBlock], b[kBlock];
  for (std::size_t start = 0; start < pixel_count; start += kBlock) {
    // The last block may be short: 300 pixels make one block of 256 and one of 44.
    const std::size_t count = std::min(kBlock, pixel_count - start);
    std::uint8_t* p = rgb + start * 3;
    for (std::size_t i = 0; i < count; ++i) {
      r[i] = red_[p[i * 3]];
      g[i] = green_[p[i * 3 + 1]];
      b[i] = blue_[p[i * 3 + 2]];
    }
    if (factors_.black_and_white)
      adjust_block<true>(r, g, b, count, factors_);
    else
      adjust_block<false>(r, g, b, count, factors_);
    for (std::size_t i = 0; i < count; ++i) {
      // The value is already rounded and clamped to 0..255, so the cast only drops an empty
      // fraction.
      p[i * 3] = static_cast<std::uint8_t>(r[i]);
      p[i * 3 + 1] = static_cast<std::uint8_t>(g[i]);
      p[i * 3 + 2] = static_cast<std::uint8_t>(b[i]);
    }
  }
}

}  // namespace zarvo
