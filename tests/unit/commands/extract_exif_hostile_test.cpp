// Hostile EXIF data: each fixture is built here and named for the attack it carries. The command
// must answer with a summary (nulls where the data is damaged), never crash, hang or make a large
// allocation. This program replaces the global allocation functions to record the largest request,
// which covers Exiv2's allocations too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "commands/extract_exif.hpp"
#include "unit/commands/exif_fixtures.hpp"

namespace {
std::size_t largest_request = 0;
}

void* operator new(std::size_t size) {
  if (size > largest_request) largest_request = size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace zarvo::fixtures;

// Fields that give a value in every summary when the block is read.
std::vector<Field> sound_fields() {
  return {shorts(34855, {100}), rational(33437, 4, 1), ascii(42036, "Lens name\0"s)};
}

Tiff sound_block() { return exif_block({shorts(256, {640}), shorts(257, {480})}, sound_fields()); }

struct Attack {
  const char* name;
  const char* file;
  Bytes bytes;
  bool exif_values_null;  // the whole block is refused, not only the damaged entry
};

Bytes truncated(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

std::vector<Attack> attacks() {
  std::vector<Attack> list;
  const Bytes sound = sound_block().bytes();
  list.push_back(
      {"TIFF cut inside the Exif directory", "cut.dng", truncated(sound, sound.size() - 30), true});
  list.push_back({"TIFF cut inside the header", "cut-header.tif", truncated(sound, 6), true});
  list.push_back({"JPEG cut inside its EXIF segment", "cut.jpg",
                  truncated(jpeg_with_exif(make_jpeg(8, 8), sound), 40), true});
  {
    Tiff t = sound_block();
    t.ifd(0).next = 0;  // IFD0's next-directory offset points at IFD0 itself
    list.push_back({"IFD0 chained to itself", "loop.tif", t.bytes(), true});
  }
  {
    Tiff t = sound_block();
    const int ifd1 = t.add_ifd({{shorts(259, {6})}});
    t.ifd(0).next = ifd1;
    t.ifd(ifd1).next = 0;  // IFD1 leads back to IFD0
    list.push_back(
        {"IFD1 chained back to IFD0", "loop2.jpg", jpeg_with_exif(make_jpeg(8, 8), t.bytes()), true});
  }
  {
    Tiff t = sound_block();
    t.ifd(1).fields.push_back(pointer(34665, 0));  // the Exif directory points at IFD0 again
    list.push_back({"Exif directory pointing at IFD0", "loop3.tif", t.bytes(), false});
  }
  {
    Tiff t = sound_block();
    t.ifd(1).fields[2].claimed_offset = 0x7FFFFFF0;  // the lens text lies far past the end
    list.push_back(
        {"value offset past the end", "past.jpg", jpeg_with_exif(make_jpeg(8, 8), t.bytes()), true});
  }
  {
    Tiff t = sound_block();
    t.ifd(1).fields[2].claimed_count = 0x80000000u;  // a 2 GiB text
    list.push_back({"2 GiB claimed ASCII count", "huge.tif", t.bytes(), true});
  }
  {
    Tiff t = sound_block();
    t.ifd(0).fields[0] = shorts(256, {640});
    t.ifd(0).fields[0].claimed_count = 0x7FFFFFFFu;  // 4 GiB of SHORT values
    list.push_back({"2 Gi claimed SHORT count", "huge2.png", make_png(4, 4, t.bytes()), true});
  }
  {
    Tiff t = sound_block();
    t.ifd(0).fields.back().claimed_offset = 0xFFFFFF00u;  // the Exif pointer leads nowhere
    list.push_back({"Exif pointer past the end", "exifptr.webp", make_webp(4, 4, t.bytes()), true});
  }
  {
    Tiff t = exif_block({shorts(256, {640})}, {shorts(34855, {100})});
    Bytes b = t.bytes();
    b[8] = 0xFF;  // IFD0 claims 65535 entries
    b[9] = 0xFF;
    list.push_back({"entry count past the end", "count.jpg", jpeg_with_exif(make_jpeg(8, 8), b), true});
  }
  {
    Tiff t = sound_block();
    t.ifd(1).fields[2] = ascii(42036, "Le\xc0\xafns\0"s);  // an overlong, invalid UTF-8 sequence
    list.push_back({"lens text not UTF-8", "utf8.jpg", jpeg_with_exif(make_jpeg(8, 8), t.bytes()), false});
  }
  {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    for (int i = 0; i < 4000; ++i) b.push_back(static_cast<std::uint8_t>(i * 2654435761u >> 13));
    list.push_back({"TIFF header over noise", "noise.arw", b, true});
  }
  {
    // A PNG chunk that claims 2 GiB of eXIf data.
    Bytes png = make_png(4, 4, sound);
    const Bytes needle = {'e', 'X', 'I', 'f'};
    auto at = std::search(png.begin(), png.end(), needle.begin(), needle.end());
    at[-4] = 0x7F;
    at[-3] = 0xFF;
    at[-2] = 0xFF;
    at[-1] = 0xF0;
    list.push_back({"PNG chunk length of 2 GiB", "chunk.png", png, true});
  }
  {
    // A WebP whose RIFF size and EXIF chunk size claim 2 GiB.
    Bytes webp = make_webp(4, 4, sound);
    const Bytes needle = {'E', 'X', 'I', 'F'};
    auto at = std::search(webp.begin(), webp.end(), needle.begin(), needle.end());
    at[4] = 0xF0;
    at[5] = 0xFF;
    at[6] = 0xFF;
    at[7] = 0x7F;
    list.push_back({"WebP chunk size of 2 GiB", "chunk.webp", webp, true});
  }
  return list;
}

TEST(ExifHostileTest, DamagedBlocksGiveSummariesWithoutLargeAllocations) {
  const fs::path dir = fs::temp_directory_path() / ("zarvo-exif-hostile-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Attack& attack : attacks()) {
    SCOPED_TRACE(attack.name);
    const fs::path file = fs::canonical(dir) / attack.file;
    write_file(file, attack.bytes);
    largest_request = 0;
    auto result = extract_exif(file.string());
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_GT(largest_request, 0u) << "the allocation functions were not replaced";
    // Exiv2 reads a file through one mapping; nothing it allocates should approach the claims.
    EXPECT_LT(largest_request, std::size_t{16} << 20);
    if (attack.exif_values_null) {
      EXPECT_FALSE(result->iso || result->aperture || result->lens || result->captured_at ||
                   result->shutter || result->focal_length)
          << "a damaged block still gave values";
    } else {
      EXPECT_EQ(result->iso, 100u);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zarvo
