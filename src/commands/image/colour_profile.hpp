#pragma once
// Embedded colour profiles, judged and applied with Little CMS. A profile arrives from the file as
// untrusted bytes: it is carried on or used only when it truly describes RGB pixels, and a profile
// that fails any check is treated as absent, never as an error. Every call works in a Little CMS
// context of its own, so commands on many threads share no state.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarvo {

// The profile when Little CMS opens it, its header's size is exactly its length, it describes RGB
// data, its class is input, display or colour space (not a device link, abstract, named-colour or
// output profile), and a conversion to sRGB can be built from it; otherwise nothing.
std::span<const std::uint8_t> usable_rgb_profile(std::span<const std::uint8_t> icc);

// Whether a usable profile describes sRGB. The rule: Little CMS maps every colour of a grid of 16
// levels per channel, every grey and every level of each primary through it into its built-in sRGB
// within one level out of 255. A conversion would then change nothing one can see, so its pixels
// are taken as they are; any other profile (Adobe RGB, Display P3, ProPhoto...) fails the rule.
bool describes_srgb(std::span<const std::uint8_t> icc);

// Converts `pixels` 8-bit RGBA pixels in place from the colours `icc` describes into sRGB, alpha
// unchanged. Pixels stay as they are when the profile is not usable or already sRGB. Colorimetric
// intent relative to the white point: sRGB colours come out exactly, colours outside sRGB are
// clipped to its edge, as viewers show tagged photos (matrix-based profiles, which nearly every
// camera and editor embeds, hold no perceptual table to choose instead).
void convert_rgba_to_srgb(std::span<const std::uint8_t> icc, std::uint8_t* rgba, std::size_t pixels);

}  // namespace zarvo
