#include "commands/image/picture_formats.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "commands/image/decode.hpp"
#include "unit/commands/exif_fixtures.hpp"
#include "unit/temp_dir.hpp"
#include "unit/tree_paths.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kW = 8, kH = 6;

void write_tiff(const fs::path& path) {
  const std::vector<std::uint8_t> row(std::size_t{kW} * 3, 99);
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kW);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kH);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  for (std::uint32_t y = 0; y < kH; ++y) TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(row.data()), y, 0);
  TIFFClose(tiff);
}

// A small picture of each format, written by its own library; a format added to the table needs one.
const std::map<std::string_view, std::function<void(const fs::path&)>> kWriters = {
    {"Jpeg", [](const fs::path& p) { fixtures::write_file(p, fixtures::make_jpeg(kW, kH)); }},
    {"Png", [](const fs::path& p) { fixtures::write_file(p, fixtures::make_png(kW, kH)); }},
    {"Tiff", write_tiff},
    {"WebP", [](const fs::path& p) { fixtures::write_file(p, fixtures::make_webp(kW, kH)); }},
    // Exiv2 tells the raw layouts apart by their content, so one DNG stands for every extension.
    {"camera raw",
     [](const fs::path& p) {
       fixtures::write_file(p, fixtures::dng_like(fixtures::make_jpeg(kW, kH), kW, kH));
     }},
};

TEST(PictureFormatsTest, EveryExtensionOpensAPictureOfItsFormat) {
  fixtures::TempDir dir("formats");
  for (const PictureFormat& format : picture_formats()) {
    const auto writer = kWriters.find(format.name);
    ASSERT_NE(writer, kWriters.end()) << "no test picture for " << format.name;
    std::vector<std::string> names;
    for (const std::string_view extension : format.extensions)
      names.push_back("picture." + std::string(extension));
    std::string upper = names.front();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.push_back("capitals-" + upper);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      writer->second(dir / name);
      auto reader = open_image(dir / name);
      ASSERT_TRUE(reader.ok()) << reader.error();
      EXPECT_EQ((*reader)->layout().width, kW);
      EXPECT_EQ((*reader)->layout().height, kH);
      EXPECT_EQ(probe_image_size(dir / name).ok(), format.sized_by_header);
    }
    // The decoder behind the extension speaks of its format by the table's name.
    const fs::path garbage = dir / ("garbage." + std::string(format.extensions.front()));
    fixtures::write_file(garbage, fixtures::Bytes(64, 'x'));
    auto refused = open_image(garbage);
    ASSERT_FALSE(refused.ok()) << garbage;
    EXPECT_TRUE(refused.error().starts_with("Format error decoding " + std::string(format.name) + ": "))
        << refused.error();
  }
}

TEST(PictureFormatsTest, EachExtensionNamesOneFormat) {
  std::set<std::string_view> seen;
  for (const PictureFormat& format : picture_formats()) {
    EXPECT_FALSE(format.extensions.empty()) << format.name;
    for (const std::string_view extension : format.extensions) {
      EXPECT_TRUE(seen.insert(extension).second) << extension << " is listed twice";
      EXPECT_EQ(find_picture_format(extension), &format) << extension;
      EXPECT_FALSE(unreadable_format_name(extension)) << extension;
      for (const char c : extension) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << extension;
    }
  }
  for (const std::string_view other : {"", "crw", "NEF", "raw", "gif"})
    EXPECT_EQ(find_picture_format(other), nullptr) << other;
  EXPECT_EQ(unreadable_format_name("gif"), "Gif");
}

// The page is built before the program, so it reads a committed copy of the table; this holds that
// copy to the table, and the page's dialog test holds the dialog's filter to the copy.
TEST(PictureFormatsTest, ThePagesListIsTheTable) {
  const fs::path file = fixtures::source_dir / "web/lib/picture-formats.json";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(committed == picture_formats_json())
      << file.native() << " differs from the table; write it anew with "
      << "build/zarvo-picture-formats > web/lib/picture-formats.json";
}

}  // namespace
}  // namespace zarvo
