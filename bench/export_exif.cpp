// The export's EXIF fitting on a hostile source: a small JPEG whose 750 EXIF entries all point at
// one shared text, so its own segment fits while every entry's copy together is many megabytes.
// Prints the median wall time of render_jpeg_export over several runs and how many of the 750
// entries the export kept.
//   build/zarvo-bench-export-exif [RUNS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/render_jpeg_export.hpp"
#include "unit/commands/exif_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zarvo::fixtures;

constexpr int kEntries = 750;
constexpr std::size_t kSharedText = 24 * 1024;
constexpr std::uint16_t kFirstVendorTag = 0xea80;

const std::string kNeutralParams = R"(["color",0,0,0,0,0,0,0,0,0,0,0,["as_shot",6500,0],{"composite":[]},)"
                                   R"([[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";

Bytes hostile_source() {
  Tiff tiff;
  const int text = tiff.add_blob(Bytes(kSharedText, 'w'));
  std::vector<Field> exif_fields = {ascii(0x9003, "2024:05:18 14:03:07\0"s)};
  for (int i = 0; i < kEntries; ++i) {
    Field shared = blob_offset(static_cast<std::uint16_t>(kFirstVendorTag + i), text);
    shared.type = kAscii;
    shared.claimed_count = kSharedText;
    exif_fields.push_back(shared);
  }
  return jpeg_with_exif(make_jpeg(64, 48), exif_block({ascii(0x010f, "Zarvo Optics\0"s)}, exif_fields).bytes());
}

std::size_t vendor_fields_in(const fs::path& file) {
  auto image = Exiv2::ImageFactory::open(file.native());
  image->readMetadata();
  return static_cast<std::size_t>(std::count_if(image->exifData().begin(), image->exifData().end(),
                                                [](const Exiv2::Exifdatum& d) { return d.tag() >= kFirstVendorTag; }));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = fs::temp_directory_path() / ("zarvo-bench-export-exif-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path source = fs::canonical(folder) / "shared.jpg";
  const Bytes bytes = hostile_source();
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  std::vector<double> ms;
  std::string exported;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    auto result = zarvo::render_jpeg_export(source.native(), kNeutralParams);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!result) {
      std::fprintf(stderr, "bench: export failed: %s\n", result.error().c_str());
      return 1;
    }
    exported = result->path;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("export of a %zu-byte JPEG with %d EXIF entries sharing one %zu-byte text: median %.1f ms over %d runs, "
              "%zu of the entries kept\n",
              bytes.size(), kEntries, kSharedText, ms[ms.size() / 2], runs, vendor_fields_in(exported));
  fs::remove_all(folder);
  return 0;
}
