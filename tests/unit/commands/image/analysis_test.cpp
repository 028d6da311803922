/*
 * Checks analyse_rgba against hand-worked pixels: each case gives RGBA bytes and the seven
 * statistics it must yield, compared exactly, and an empty buffer must give zeros.
 */
#include "commands/image/analysis.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zarvo {
namespace {

TEST(ImageAnalysisTest, StatisticsOfTheWorkedExamples) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> rgba;
    ImageAnalysis expected;  // luminance, contrast, saturation, warmth, tint, shadows, highlights
  };
  // Brown shows how the values derive: luminance (0.2126·200 + 0.7152·100 + 0.0722·50)/255 =
  // 0.4614; saturation (200−50)/200 = 0.75; warmth (200−50)/255 = 0.5882; tint (100 −
  // (200+50)/2)/255 = −0.098. Greys 45/46 and 209/210 sit on each side of the shadow and highlight
  // limits.
  const Case cases[] = {
      {"white", {255, 255, 255, 255}, {1, 0, 0, 0, 0, 0, 1}},
      {"black", {0, 0, 0, 255}, {0, 0, 0, 0, 0, 1, 0}},
      {"grey 45", {45, 45, 45, 255}, {0.1765, 0, 0, 0, 0, 1, 0}},
      {"grey 46", {46, 46, 46, 255}, {0.1804, 0, 0, 0, 0, 0, 0}},
      {"grey 209", {209, 209, 209, 255}, {0.8196, 0, 0, 0, 0, 0, 0}},
      {"grey 210", {210, 210, 210, 255}, {0.8235, 0, 0, 0, 0, 0, 1}},
      {"red", {255, 0, 0, 255}, {0.2126, 0, 1, 1, -0.5, 0, 0}},
      {"brown", {200, 100, 50, 255}, {0.4614, 0, 0.75, 0.5882, -0.098, 0, 0}},
      // Alpha is not read: a transparent white pixel counts as white.
      {"black and white", {0, 0, 0, 255, 255, 255, 255, 0}, {0.5, 0.5, 0, 0, 0, 0.5, 0.5}},
  };
  for (const Case& c : cases) {
    // The pixel count is bytes/4. Exact equality with values like 0.1765 (45/255 = 0.17647…) holds
    // only because the results come rounded to four places.
    const ImageAnalysis a = analyse_rgba(c.rgba.data(), c.rgba.size() / 4);
    EXPECT_EQ(a.average_luminance, c.expected.average_luminance) << c.name;
    EXPECT_EQ(a.contrast, c.expected.contrast) << c.name;
    EXPECT_EQ(a.average_saturation, c.expected.average_saturation) << c.name;
    EXPECT_EQ(a.warmth, c.expected.warmth) << c.name;
    EXPECT_EQ(a.tint_bias, c.expected.tint_bias) << c.name;
    EXPECT_EQ(a.shadow_ratio, c.expected.shadow_ratio) << c.name;
    EXPECT_EQ(a.highlight_ratio, c.expected.highlight_ratio) << c.name;
  }
  const ImageAnalysis empty = analyse_rgba(nullptr, 0);
  EXPECT_EQ(empty.average_luminance, 0.0);
  EXPECT_EQ(empty.contrast, 0.0);
}

}  // namespace
}  // namespace zarvo
