#include "commands/image/colour_profile.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace zarvo {
namespace {

// The fixed part of every ICC profile; its first four bytes are the profile's size, big-endian.
constexpr std::size_t kHeaderBytes = 128;

struct ContextDeleter {
  void operator()(std::remove_pointer_t<cmsContext>* context) const { cmsDeleteContext(context); }
};
struct ProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using ContextPtr = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

std::uint32_t declared_size(std::span<const std::uint8_t> icc) {
  return std::uint32_t{icc[0]} << 24 | std::uint32_t{icc[1]} << 16 | std::uint32_t{icc[2]} << 8 | icc[3];
}

bool carried_class(cmsProfileClassSignature profile_class) {
  return profile_class == cmsSigInputClass || profile_class == cmsSigDisplayClass ||
         profile_class == cmsSigColorSpaceClass;
}

// A conversion of 8-bit RGBA pixels from an embedded profile into sRGB, in a context of its own.
// Members are released in reverse order: the transform before the profiles, all before the context.
class SrgbConversion {
 public:
  static std::optional<SrgbConversion> build(std::span<const std::uint8_t> icc) {
    if (icc.size() < kHeaderBytes || icc.size() > std::numeric_limits<std::uint32_t>::max()) return {};
    // Little CMS takes a header that claims less than the data at its word and quietly clips one
    // that claims more; either way the bytes are not the profile the header describes, and the
    // next reader of an export may trust the claim.
    if (declared_size(icc) != icc.size()) return {};
    SrgbConversion conversion;
    conversion.context_.reset(cmsCreateContext(nullptr, nullptr));
    cmsContext context = conversion.context_.get();
    if (context == nullptr) return {};
    conversion.source_.reset(
        cmsOpenProfileFromMemTHR(context, icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    cmsHPROFILE source = conversion.source_.get();
    if (source == nullptr || cmsGetColorSpace(source) != cmsSigRgbData ||
        !carried_class(cmsGetDeviceClass(source)))
      return {};
    conversion.srgb_.reset(cmsCreate_sRGBProfileTHR(context));
    if (conversion.srgb_ == nullptr) return {};
    conversion.transform_.reset(cmsCreateTransformTHR(context, source, TYPE_RGBA_8, conversion.srgb_.get(),
                                                      TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                                      cmsFLAGS_COPY_ALPHA));
    if (conversion.transform_ == nullptr) return {};
    return conversion;
  }

  // Input and output may be the same buffer: both hold four bytes a pixel.
  void apply(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) const {
    constexpr std::size_t kBatch = std::size_t{1} << 20;  // cmsDoTransform counts pixels in 32 bits
    for (std::size_t done = 0; done < pixels; done += kBatch) {
      const std::size_t count = std::min(kBatch, pixels - done);
      cmsDoTransform(transform_.get(), in + done * 4, out + done * 4, static_cast<cmsUInt32Number>(count));
    }
  }

  // The sRGB rule of describes_srgb: every probe colour comes back within one level.
  bool keeps_colours() const {
    std::vector<std::uint8_t> probe;
    const auto add = [&](int r, int g, int b) {
      probe.insert(probe.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255});
    };
    for (int r = 0; r < 256; r += 17)
      for (int g = 0; g < 256; g += 17)
        for (int b = 0; b < 256; b += 17) add(r, g, b);
    for (int level = 0; level < 256; ++level) {
      add(level, level, level);
      add(level, 0, 0);
      add(0, level, 0);
      add(0, 0, level);
    }
    std::vector<std::uint8_t> converted(probe.size());
    apply(probe.data(), converted.data(), probe.size() / 4);
    for (std::size_t i = 0; i < probe.size(); ++i)
      if (std::abs(int{probe[i]} - int{converted[i]}) > 1) return false;
    return true;
  }

 private:
  SrgbConversion() = default;
  ContextPtr context_;
  ProfilePtr source_;
  ProfilePtr srgb_;
  TransformPtr transform_;
};

}  // namespace

std::span<const std::uint8_t> usable_rgb_profile(std::span<const std::uint8_t> icc) {
  if (!SrgbConversion::build(icc)) return {};
  return icc;
}

bool describes_srgb(std::span<const std::uint8_t> icc) {
  const auto conversion = SrgbConversion::build(icc);
  return conversion && conversion->keeps_colours();
}

void convert_rgba_to_srgb(std::span<const std::uint8_t> icc, std::uint8_t* rgba, std::size_t pixels) {
  const auto conversion = SrgbConversion::build(icc);
  if (!conversion || conversion->keeps_colours()) return;
  conversion->apply(rgba, rgba, pixels);
}

}  // namespace zarvo
