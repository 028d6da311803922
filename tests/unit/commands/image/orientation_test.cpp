// The orientation read from a first directory crafted as attackers and odd writers leave it,
// answered as exiftool answers: each case is read from a TIFF file and from a JPEG's EXIF segment
// and checked against a fixed value, and in the JPEG against exiftool reading the very same file.
// (In a TIFF file exiftool gives up on the whole directory for a value past the end of the file;
// the program passes over such an entry in both containers alike.)

#include "commands/image/orientation.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/platform/source_file.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

using namespace fixtures;

constexpr std::uint16_t kOrientation = 274, kMake = 271;
constexpr std::uint16_t kAscii = 2, kShort = 3, kLong = 4, kSignedShort = 8;

struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;  // the value field: the value itself when it fits, else an offset
};

// A little-endian TIFF structure of one directory holding `entries` as given, followed by `tail`
// (where values larger than four bytes may be placed, from offset 8 + 2 + 12n + 4 on).
std::string tiff_of(const std::vector<Entry>& entries, const std::string& tail = {}) {
  std::string tiff = "II";
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) tiff += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(42, 2);
  put(8, 4);
  put(static_cast<std::uint32_t>(entries.size()), 2);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    put(e.value, 4);
  }
  put(0, 4);
  return tiff + tail;
}

std::uint32_t tail_offset(std::size_t entries) {
  return static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4);
}

std::string jpeg_holding(const std::string& tiff) {
  const std::vector<std::uint8_t> grey = solid(8, 8, {128, 128, 128});
  return encode_jpeg(8, 8, 3, grey.data(), 90, false, [&](jpeg_compress_struct& cinfo) {
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                      static_cast<unsigned>(app1.size()));
  });
}

int read_tag(const fs::path& file) {
  auto source = SourceFile::open(file);
  EXPECT_TRUE(source.ok()) << file;
  return source ? read_orientation(*source).tag() : 0;
}

// exiftool's number for the orientation, mapped as the program maps it: anything but 1..8 (or no
// tag) is the picture as stored.
int exiftool_tag(const fs::path& file) {
  const std::string command = "exiftool -s3 -n -IFD0:Orientation '" + file.native() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return 0;
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  const long value = got ? std::strtol(line, nullptr, 10) : 0;
  return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

TEST(OrientationTest, ACraftedFirstDirectoryIsReadAsExiftoolReadsIt) {
  const struct {
    const char* what;
    std::string tiff;
    int expected;
  } cases[] = {
      {"a plain SHORT", tiff_of({{kOrientation, kShort, 1, 6}}), 6},
      {"a LONG", tiff_of({{kOrientation, kLong, 1, 8}}), 8},
      {"an SSHORT", tiff_of({{kOrientation, kSignedShort, 1, 6}}), 6},
      {"a negative SSHORT", tiff_of({{kOrientation, kSignedShort, 1, 0xFFFA}}), 1},
      {"the tag written twice: the first counts",
       tiff_of({{kOrientation, kShort, 1, 6}, {kOrientation, kShort, 1, 3}}), 6},
      {"an entry of an unknown type before it",
       tiff_of({{kMake, kAscii, 4, 'Z'}, {kMake, 99, 1, 0}, {kOrientation, kShort, 1, 6}}), 6},
      {"an entry of an unknown type after it", tiff_of({{kOrientation, kShort, 1, 6}, {kMake, 99, 1, 0}}), 6},
      {"an entry whose value lies past the end before it",
       tiff_of({{kMake, kAscii, 4, 'Z'}, {kMake, kAscii, 400, 0x7FFFFFF0}, {kOrientation, kShort, 1, 6}}), 6},
      {"an unreadable orientation entry, then a readable one",
       tiff_of(
           {{kMake, kAscii, 4, 'Z'}, {kOrientation, kShort, 3, 0x7FFFFFF0}, {kOrientation, kShort, 1, 5}}),
       5},
      {"an orientation entry without values, then one with",
       tiff_of({{kOrientation, kShort, 0, 0}, {kOrientation, kShort, 1, 5}}), 1},
      // A first entry that cannot be read means the offset led to no directory at all.
      {"an entry of an unknown type first", tiff_of({{kMake, 0, 1, 0}, {kOrientation, kShort, 1, 6}}), 1},
      {"three values beside the directory",
       tiff_of({{kOrientation, kShort, 3, tail_offset(1)}}, std::string("\x07\x00\x01\x00\x01\x00", 6)), 7},
      {"a directory cut short after the tag",
       tiff_of({{kOrientation, kShort, 1, 6}, {kMake, kAscii, 4, 'Z'}}).substr(0, 22), 1},
      {"a value outside 1..8", tiff_of({{kOrientation, kShort, 1, 9}}), 1},
  };
  TempDir dir("orientation");
  for (const auto& c : cases) {
    for (const bool in_jpeg : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_jpeg ? " in a JPEG" : " in a TIFF"));
      const fs::path file = dir / (in_jpeg ? "crafted.jpg" : "crafted.tif");
      write_bytes(file, in_jpeg ? jpeg_holding(c.tiff) : c.tiff);
      EXPECT_EQ(read_tag(file), c.expected);
      if (in_jpeg) {
        EXPECT_EQ(exiftool_tag(file), c.expected) << "exiftool reads the case otherwise";
      }
    }
  }
}

}  // namespace
}  // namespace zarvo
