// The first-directory orientation read on arbitrary TIFF structures: every input gives an
// orientation of 1 to 8, and the structure gives the same one whether it is a TIFF file or the
// EXIF segment of a JPEG (where it ends with the segment rather than the file).

#include <string>

#include "commands/image/orientation.hpp"
#include "fuzz/decoder_support.hpp"

namespace {

// The largest TIFF structure one APP1 segment holds beside "Exif\0\0".
constexpr std::size_t kLargestInSegment = 65533 - 6;

std::string jpeg_around(const std::uint8_t* tiff, std::size_t size) {
  const std::size_t length = 2 + 6 + size;
  std::string jpeg = "\xFF\xD8\xFF\xE1";
  jpeg += static_cast<char>(length >> 8);
  jpeg += static_cast<char>(length & 0xFF);
  jpeg.append("Exif\0\0", 6);
  jpeg.append(reinterpret_cast<const char*>(tiff), size);
  jpeg += "\xFF\xD9";
  return jpeg;
}

int orientation_of(const std::filesystem::path& file) {
  auto source = zarvo::SourceFile::open(file);
  zarvo::fuzz::require(source.ok(), "the written input opens");
  return zarvo::read_orientation(*source).tag();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  // Only a byte-order mark leads to the first-directory reader; other heads go through Exiv2.
  if (size < 2 || data[0] != data[1] || (data[0] != 'I' && data[0] != 'M')) return 0;
  static fuzz::InputFile tiff_file("input.tif");
  static fuzz::InputFile jpeg_file("input.jpg");
  const int as_tiff = orientation_of(tiff_file.write(data, size));
  fuzz::require(as_tiff >= 1 && as_tiff <= 8, "the orientation is 1 to 8");
  if (size <= kLargestInSegment) {
    const std::string jpeg = jpeg_around(data, size);
    const int in_jpeg =
        orientation_of(jpeg_file.write(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
    fuzz::require(in_jpeg == as_tiff, "a TIFF file and a JPEG's EXIF segment give the same orientation");
  }
  return 0;
}
