#pragma once
// The editing parameters of one image, as the job service produces them, and their one reader.
// Both the sidecar writer and the JPEG export read `paramsJson` through parse_lightroom_params, so
// a text that one refuses the other refuses too, with the same error text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/outcome.hpp"

namespace zarvo {

struct LightroomCurvePoint {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  bool operator==(const LightroomCurvePoint&) const = default;
};

struct LightroomWhiteBalance {
  std::string mode;
  std::int32_t temp = 0;
  std::int32_t tint = 0;
  bool operator==(const LightroomWhiteBalance&) const = default;
};

struct LightroomToneCurve {
  std::vector<LightroomCurvePoint> composite;
  std::optional<std::vector<LightroomCurvePoint>> red;
  std::optional<std::vector<LightroomCurvePoint>> green;
  std::optional<std::vector<LightroomCurvePoint>> blue;
  bool operator==(const LightroomToneCurve&) const = default;
};

struct LightroomHslChannel {
  float red = 0;
  float orange = 0;
  float yellow = 0;
  float green = 0;
  float aqua = 0;
  float blue = 0;
  float purple = 0;
  float magenta = 0;
  bool operator==(const LightroomHslChannel&) const = default;
};

struct LightroomHsl {
  LightroomHslChannel hue;
  LightroomHslChannel saturation;
  LightroomHslChannel luminance;
  bool operator==(const LightroomHsl&) const = default;
};

struct LightroomColorGrading {
  float shadows_hue = 0;
  float shadows_sat = 0;
  float midtones_hue = 0;
  float midtones_sat = 0;
  float highlights_hue = 0;
  float highlights_sat = 0;
  float balance = 0;
  bool operator==(const LightroomColorGrading&) const = default;
};

// JSON keys are the camelCase forms of the member names (`whiteBalance`, `shadowsHue`, ...).
struct LightroomParams {
  std::string treatment;
  float exposure = 0;
  float contrast = 0;
  float highlights = 0;
  float shadows = 0;
  float whites = 0;
  float blacks = 0;
  float texture = 0;
  float clarity = 0;
  float dehaze = 0;
  float vibrance = 0;
  float saturation = 0;
  LightroomWhiteBalance white_balance;
  LightroomToneCurve tone_curve;
  LightroomHsl hsl;
  std::optional<LightroomColorGrading> color_grading;
  bool operator==(const LightroomParams&) const = default;
};

// Reads one complete record from JSON text. Every record may be an object (keys in any order,
// unknown keys skipped, a repeated key refused) or an array of its fields in declaration order;
// optional fields may be absent or null; nothing is defaulted. The error is a reader text ending
// in " at line {} column {}", which callers wrap in their own sentence.
Outcome<LightroomParams> parse_lightroom_params(std::string_view text);

}  // namespace zarvo
