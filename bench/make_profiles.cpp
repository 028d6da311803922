// Writes the two colour profiles the benchmark tags its photo with: Little CMS's sRGB and an
// Adobe RGB (1998) profile made from that space's primaries, D65 white and gamma 563/256.
//   zarvo-bench-profiles FOLDER    writes FOLDER/srgb.icc and FOLDER/adobe-rgb.icc

#include <lcms2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

bool save(cmsHPROFILE profile, const std::filesystem::path& path) {
  cmsUInt32Number size = 0;
  bool saved = profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<char> bytes(size);
  saved = saved && cmsSaveProfileToMem(profile, bytes.data(), &size);
  if (profile != nullptr) cmsCloseProfile(profile);
  if (!saved) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE adobe_primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  const bool written = save(cmsCreateRGBProfile(&d65, &adobe_primaries, curves), folder / "adobe-rgb.icc") &&
                       save(cmsCreate_sRGBProfile(), folder / "srgb.icc");
  cmsFreeToneCurve(gamma);
  if (!written) std::fprintf(stderr, "could not write the profiles into %s\n", argv[1]);
  return written ? 0 : 1;
}
