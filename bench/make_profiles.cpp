// Writes the two colour profiles the benchmark tags its photo with, the same ones the tests use:
// Little CMS's sRGB and Adobe RGB (1998).
//   zarvo-bench-profiles FOLDER    writes FOLDER/srgb.icc and FOLDER/adobe-rgb.icc

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "unit/commands/profile_fixtures.hpp"

namespace {

bool write(const zarvo::fixtures::Profile& bytes, const std::filesystem::path& path) {
  if (bytes.empty()) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  const bool written = write(zarvo::fixtures::adobe_rgb_profile(), folder / "adobe-rgb.icc") &&
                       write(zarvo::fixtures::srgb_profile(), folder / "srgb.icc");
  if (!written) std::fprintf(stderr, "could not write the profiles into %s\n", argv[1]);
  return written ? 0 : 1;
}
