// Colour profile checks on arbitrary bytes, as a file embeds them: a profile judged usable is the
// input itself with a header that tells its true size; a conversion never touches alpha, and
// leaves the pixels as they are for a profile that is not usable or is sRGB.

#include <array>
#include <span>

#include "commands/image/colour_profile.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::span<const std::uint8_t> icc(data, size);
  const auto usable = usable_rgb_profile(icc);
  if (!usable.empty()) {
    fuzz::require(usable.data() == data && usable.size() == size, "a usable profile is the input itself");
    const std::uint32_t declared =
        std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16 | std::uint32_t{data[2]} << 8 | data[3];
    fuzz::require(declared == size, "a usable profile's header gives its size");
  }
  const bool srgb = describes_srgb(icc);
  fuzz::require(!srgb || !usable.empty(), "only a usable profile can describe sRGB");

  std::array<std::uint8_t, 4 * 6> pixels = {255, 0, 0, 255, 0,   255, 0,   200, 0,   0,   255, 100,
                                            0,   0, 0, 0,   255, 255, 255, 1,   120, 130, 140, 42};
  const auto stored = pixels;
  convert_rgba_to_srgb(icc, pixels.data(), pixels.size() / 4);
  for (std::size_t i = 3; i < pixels.size(); i += 4) fuzz::require(pixels[i] == stored[i], "alpha is kept");
  if (usable.empty() || srgb) fuzz::require(pixels == stored, "pixels stay as stored");
  return 0;
}
