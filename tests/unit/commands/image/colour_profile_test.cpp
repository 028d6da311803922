/*
 * Tests the colour-profile helpers on profiles built by the shared fixtures: which embedded
 * profiles count as usable RGB, which behave as sRGB, and that converting RGBA pixels to sRGB
 * changes only the colour channels, and only for usable profiles that are not sRGB.
 */
#include "commands/image/colour_profile.hpp"

#include <gtest/gtest.h>

#include "unit/commands/profile_fixtures.hpp"

namespace zarvo {
namespace {

using namespace fixtures;

TEST(ColourProfileTest, OnlyOpenRgbProfilesOfAColourSpaceWhoseHeaderTellsTheTruthAreUsable) {
  const Profile adobe = adobe_rgb_profile();
  Profile cut = adobe;
  cut.resize(cut.size() / 2);
  // Patterned bytes that keep a sound header (their own size at offset 0; the class, data space
  // and connection space from offset 12), so only the contents beyond the header are nonsense.
  Profile noise(588);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 37 + 11);
  put_be32_at(noise, 0, 588);
  std::copy_n("mntrRGB XYZ ", 12, noise.begin() + 12);
  const struct {
    const char* name;
    Profile bytes;
    bool usable;
  } cases[] = {
      {"sRGB", srgb_profile(), true},
      {"Adobe RGB", adobe, true},
      {"sRGB with a table for its curve", tabulated_srgb_profile(1024), true},
      {"input class", with_class(adobe, "scnr"), true},
      {"colour space class", with_class(adobe, "spac"), true},
      {"header claims 100 MB", with_declared_size(adobe, 100'000'000), false},
      {"header claims less than the data",
       with_declared_size(adobe, static_cast<std::uint32_t>(adobe.size() - 4)), false},
      {"cut short, header mended", with_declared_size(cut, static_cast<std::uint32_t>(cut.size())), false},
      {"device link", device_link_profile(), false},
      {"output class", with_class(adobe, "prtr"), false},
      {"abstract class", with_class(adobe, "abst"), false},
      {"grey data", grey_profile(), false},
      {"CMYK data", with_data_space(adobe, "CMYK"), false},
      {"a header and noise", noise, false},
      {"shorter than a header", Profile(100, 0), false},
      {"nothing", Profile(), false},
  };
  // An unusable profile comes back empty, and a usable one must be the caller's own bytes, so the
  // check compares data pointers and not contents.
  for (const auto& c : cases) {
    const auto usable = usable_rgb_profile(c.bytes);
    EXPECT_EQ(!usable.empty(), c.usable) << c.name;
    if (c.usable) {
      EXPECT_EQ(usable.data(), c.bytes.data()) << c.name << ": the profile itself, unchanged";
    }
  }
}

TEST(ColourProfileTest, SrgbIsRecognisedByWhatItDoesToColoursNotByItsBytes) {
  const struct {
    const char* name;
    Profile bytes;
    bool srgb;
  } cases[] = {
      {"built-in sRGB", srgb_profile(), true},
      {"sRGB with a table of 1024 samples", tabulated_srgb_profile(1024), true},
      {"sRGB primaries, gamma 2.2", gamma_22_profile(), false},
      {"Adobe RGB", adobe_rgb_profile(), false},
      {"unusable", with_declared_size(srgb_profile(), 100), false},
  };
  for (const auto& c : cases) EXPECT_EQ(describes_srgb(c.bytes), c.srgb) << c.name;
}

TEST(ColourProfileTest, ConversionChangesOnlyColoursOfAnotherSpaceAndKeepsAlpha) {
  // Full red and green stay at sRGB's edge (clipped); mid and dark colours move.
  const std::vector<std::uint8_t> rgba = {255, 0,  0,  255, 0,   255, 0,  128, 200, 100, 50,  0,
                                          20,  30, 40, 7,   120, 200, 80, 255, 90,  140, 220, 60};
  std::vector<std::uint8_t> rgb;
  // Drops alpha to build the three-bytes-per-pixel input that adobe_rgb_as_srgb takes.
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  const Profile adobe = adobe_rgb_profile();
  const std::vector<std::uint8_t> expected = adobe_rgb_as_srgb(rgb);
  std::vector<std::uint8_t> converted = rgba;
  convert_rgba_to_srgb(adobe, converted.data(), rgba.size() / 4);
  for (std::size_t p = 0; p < rgba.size() / 4; ++p) {
    // One level of tolerance allows rounding differences between the conversion and the fixture's
    // reference.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(converted[p * 4 + c], expected[p * 3 + c], 1) << "pixel " << p;
    EXPECT_EQ(converted[p * 4 + 3], rgba[p * 4 + 3]) << "alpha of pixel " << p;
  }
  // Makes sure at least one byte moved, so a conversion that did nothing cannot pass.
  EXPECT_NE(converted, rgba);

  // The sRGB profiles need no change, and the others here are unusable, so each must leave the
  // buffer byte for byte as it was.
  for (const Profile& kept_as_stored :
       {srgb_profile(), tabulated_srgb_profile(4096), with_declared_size(adobe, 100'000'000),
        device_link_profile(), Profile(300, 0xff)}) {
    std::vector<std::uint8_t> same = rgba;
    convert_rgba_to_srgb(kept_as_stored, same.data(), rgba.size() / 4);
    EXPECT_EQ(same, rgba) << "a profile of " << kept_as_stored.size() << " bytes";
  }
}

}  // namespace
}  // namespace zarvo
