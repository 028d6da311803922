#pragma once
// compute_phash: a 64-bit gradient hash of a photo's coarse brightness pattern, as 12 characters
// of Base64.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "commands/command_plan.hpp"
#include "commands/json/record_layout.hpp"
#include "commands/outcome.hpp"

namespace zarvo {

// The result, with its layout: the JSON key of every member, in the order the page receives them.
struct PerceptualHashResult {
  std::string perceptual_hash;
  std::string algorithm = "gradient-8x8";
};

template <>
struct RecordLayout<PerceptualHashResult> {
  static constexpr std::string_view name = "PerceptualHashResult";
  static constexpr std::tuple fields{
      field<&PerceptualHashResult::perceptual_hash>("perceptualHash"),
      field<&PerceptualHashResult::algorithm>("algorithm"),
  };
};

// The 64 "left is darker than right" bits of a 9 x 8 grey grid (row-major), least significant
// bit first, in standard padded Base64.
std::string gradient_hash(const std::array<std::uint8_t, 72>& grid);

Outcome<PerceptualHashResult> compute_phash(std::string_view path);
// Decodes the source on the pool.
CommandPlan plan_compute_phash(std::string_view path);

}  // namespace zarvo
