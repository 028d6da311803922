#pragma once
// Per-sample helpers shared by the resampler and the export pipeline.

#include <algorithm>
#include <cmath>
#include <cstdint>

// Hot pixel loops get an AVX2 version beside the baseline one, chosen when the program starts.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZARVO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZARVO_VECTOR_CLONES
#endif

namespace zarvo {

// Rounds a value from 0 to 65535 to the nearest whole number, halves away from zero. Adding the
// float just below 0.5 and truncating is exact over that range (checked for every float in it)
// and, unlike std::round or a compare, leaves the loop vectorisable.
inline float round_half_up(float value) {
  return static_cast<float>(static_cast<int>(value + 0x1.fffffep-2f));
}

// Clamps into [lo, hi]; a NaN becomes lo.
inline float clamp_sample(float value, float lo, float hi) { return std::min(std::max(value, lo), hi); }

template <class T>
struct SampleTraits;

template <>
struct SampleTraits<std::uint8_t> {
  static std::uint8_t from_float(float v) {
    return static_cast<std::uint8_t>(round_half_up(clamp_sample(v, 0.0f, 255.0f)));
  }
  static std::uint8_t to_u8(std::uint8_t v) { return v; }
};

template <>
struct SampleTraits<std::uint16_t> {
  static std::uint16_t from_float(float v) {
    return static_cast<std::uint16_t>(round_half_up(clamp_sample(v, 0.0f, 65535.0f)));
  }
  // Nearest 8-bit level: 65535 maps to 255, 257 to 1.
  static std::uint8_t to_u8(std::uint16_t v) { return static_cast<std::uint8_t>((v + 128u) / 257u); }
};

template <>
struct SampleTraits<float> {
  // Floating-point samples span 0 to 1.
  static float from_float(float v) { return clamp_sample(v, 0.0f, 1.0f); }
  static std::uint8_t to_u8(float v) {
    return static_cast<std::uint8_t>(round_half_up(clamp_sample(v, 0.0f, 1.0f) * 255.0f));
  }
};

}  // namespace zarvo
