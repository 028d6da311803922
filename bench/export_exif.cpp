// The export's EXIF fitting on a hostile source: a small JPEG whose 750 EXIF entries all point at
// one shared text, so its own segment fits while every entry's copy together is many megabytes.
// Prints the median wall time of render_jpeg_export over several runs, how many of the sharing
// entries the export kept and whether it kept the capture date.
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

constexpr std::size_t kEntries = 750;
// Small enough that Exiv2's own encoder, which leaves large unknown fields out of a structure too
// big for a segment, keeps every copy: the fitting is then all the export's.
constexpr std::size_t kSharedText = 4000;
constexpr std::uint16_t kFirstVendorTag = 0xea80;

const std::string kNeutralParams = R"(["color",0,0,0,0,0,0,0,0,0,0,0,["as_shot",6500,0],{"composite":[]},)"
                                   R"([[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],null])";

// 250 entries in each of IFD0, the Exif and the GPS directory (Exiv2 reads no directory of more
// than 256), all but the date and the camera's name pointing at the one text.
Bytes hostile_source() {
  Tiff tiff;
  const int text = tiff.add_blob(Bytes(kSharedText, 'w'));
  std::uint16_t next_tag = kFirstVendorTag;
  const auto sharers = [&](std::vector<Field> fields, std::size_t up_to) {
    while (fields.size() < up_to) {
      Field shared = blob_offset(next_tag++, text);
      shared.type = kAscii;
      shared.claimed_count = kSharedText;
      fields.push_back(shared);
    }
    return fields;
  };
  constexpr std::size_t kPerDirectory = kEntries / 3;
  const int ifd0 = tiff.add_ifd({sharers({ascii(0x010f, "Zarvo Optics\0"s)}, kPerDirectory - 2)});
  const int exif = tiff.add_ifd({sharers({ascii(0x9003, "2024:05:18 14:03:07\0"s)}, kPerDirectory)});
  const int gps = tiff.add_ifd({sharers({}, kPerDirectory)});
  tiff.ifd(ifd0).fields.push_back(pointer(0x8769, exif));
  tiff.ifd(ifd0).fields.push_back(pointer(0x8825, gps));
  return jpeg_with_exif(make_jpeg(64, 48), tiff.bytes());
}

struct Kept {
  std::size_t vendor_fields;
  bool date;
};

Kept kept_in(const fs::path& file) {
  auto image = Exiv2::ImageFactory::open(file.native());
  image->readMetadata();
  const Exiv2::ExifData& data = image->exifData();
  return {
      static_cast<std::size_t>(std::count_if(
          data.begin(), data.end(), [](const Exiv2::Exifdatum& d) { return d.tag() >= kFirstVendorTag; })),
      data.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")) != data.end()};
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
  const Kept kept = kept_in(exported);
  std::printf(
      "export of a %zu-byte JPEG with %zu EXIF entries sharing one %zu-byte text: median %.1f ms over %d "
      "runs; "
      "the export keeps %zu of the sharing entries and %s capture date\n",
      bytes.size(), kEntries, kSharedText, ms[ms.size() / 2], runs, kept.vendor_fields,
      kept.date ? "the" : "no");
  fs::remove_all(folder);
  return 0;
}
