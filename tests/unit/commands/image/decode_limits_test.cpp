// Pictures whose decoded buffer would exceed 512 MiB are refused from their header, before any
// pixel buffer exists, and no buffer of a decoder's own (a strip or tile as stored) goes beyond the
// limit either. Each bomb is opened in a child process whose address space may grow by only
// 192 MiB, so a decoder that reserved the claimed buffer first would fail differently or die, and
// this program records the largest single request that reaches malloc, calloc, realloc or an
// anonymous mmap (the libraries' allocations included), which must stay far below the claims.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/compute_phash.hpp"
#include "commands/generate_webp.hpp"
#include "commands/image/decode.hpp"
#include "unit/commands/hostile_images.hpp"
#include "unit/temp_dir.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARVO_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZARVO_UNDER_ASAN 1
#endif

// The recording allocation functions. AddressSanitizer brings its own, so its builds skip them.
std::atomic<std::size_t> largest_request{0};
#ifndef ZARVO_UNDER_ASAN
namespace {
void note_request(std::size_t size) {
  std::size_t seen = largest_request.load(std::memory_order_relaxed);
  while (size > seen && !largest_request.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
}  // namespace
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
  note_request(size);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  std::size_t total = 0;
  note_request(__builtin_mul_overflow(count, size, &total) ? SIZE_MAX : total);
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  note_request(size);
  return __libc_realloc(block, size);
}
void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  // glibc reserves each thread's malloc arena as inaccessible address space; only usable memory counts.
  if ((flags & MAP_ANONYMOUS) && protection != PROT_NONE) note_request(length);
  return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}
}
#endif

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using hostile::Bytes;

// Far below every claim here, and above what refusing a header needs.
constexpr std::size_t kLargestSoundRequest = std::size_t{64} << 20;

// How every refusal from a header starts; the sentence goes on with the size and the limit.
const std::string kRefusal = "Memory limit exceeded: the decoded picture needs ";

// Runs `body` in a child process with the address space capped at its current size plus
// kHeadroom and the largest request reset; the child's exit status is what `body` returns (3 when
// the cap does not hold).
// AddressSanitizer reserves terabytes of shadow memory, so its builds run without the cap.
int run_capped(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
#ifndef ZARVO_UNDER_ASAN
    constexpr rlim_t kHeadroom = rlim_t{192} << 20;
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kHeadroom;
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    if (void* probe = std::malloc(kHeadroom + (rlim_t{1} << 20))) {
      std::free(probe);
      _exit(3);
    }
#endif
    largest_request = 0;
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Bomb {
  const char* attack;
  const char* file;
  Bytes bytes;
};

class DecodeLimits : public ::testing::Test {
 protected:
  fs::path write(const char* name, const Bytes& bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fixtures::TempDir dir_{"decode-limits"};
};

TEST_F(DecodeLimits, BombsAreRefusedFromTheirHeaderInEveryFormat) {
  const Bomb bombs[] = {
      {"PNG claiming 100000 x 100000 RGBA pixels", "claims-40-gb.png", hostile::png_claiming(100000, 100000)},
      {"PNG one row beyond the limit", "one-row-over.png", hostile::png_claiming(8192, 16385)},
      {"TIFF claiming 100000 x 100000 grey pixels", "claims-10-gb.tif",
       hostile::tiff_claiming(100000, 100000)},
      {"lossless WebP claiming 16384 x 16384 pixels", "claims-1-gib.webp",
       hostile::webp_claiming(16384, 16384)},
      {"WebP animation on a canvas of 16384 x 16384", "canvas-1-gib.webp",
       hostile::webp_animation_claiming(16384, 16384)},
      {"WebP animation on a canvas of 2^24 x 170", "canvas-11-gib.webp",
       hostile::webp_animation_claiming(1u << 24, 170)},
      {"JPEG claiming 65500 x 65500 pixels", "claims-12-gb.jpg", hostile::jpeg_claiming(65500, 65500)},
      // Frames within the limit whose decoders hold more than the frame.
      {"progressive CMYK JPEG of 13376 x 13376 with only a DC scan", "cmyk-dc-only.jpg",
       hostile::progressive_cmyk_dc_only(13376, 13376)},
      {"JPEG of 12000 x 12000 with a scan per component", "scan-per-component.jpg",
       hostile::sequential_scan_per_component(12000, 12000)},
      {"lossless WebP of 11000 x 11000 decoded through 32-bit pixels", "lossless-11000.webp",
       hostile::webp_claiming(11000, 11000)},
  };
  for (const Bomb& bomb : bombs) {
    SCOPED_TRACE(bomb.attack);
    const fs::path path = write(bomb.file, bomb.bytes);
    const int status = run_capped([&] {
      auto reader = open_image(path);
      if (reader || !reader.error().starts_with(kRefusal)) return 1;
      auto proxy = generate_webp(path.string(), 1080, 80);
      if (proxy || !proxy.error().starts_with("Failed to decode image for proxy generation (" +
                                              path.string() + "): " + kRefusal))
        return 2;
      auto hash = compute_phash(path.string());
      if (hash || hash.error().find(kRefusal) == std::string::npos) return 4;
      return largest_request <= kLargestSoundRequest ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "1: the decoder opened it, 2: the proxy, 4: the hash did not refuse it with the "
                            "limit, 5: something asked for a large buffer, 3: the address-space cap did not "
                            "hold, above 128: killed by a signal";
  }
}

// Pictures within the limit whose stored layout is not: the open (where the header tells) or the
// read fails, and no buffer of the stored size is ever asked for.
TEST_F(DecodeLimits, StoredLayoutsBeyondTheLimitFailWithoutTheirBuffer) {
  const Bomb bombs[] = {
      {"TIFF strip of 257 samples per pixel", "wide-pixels.tif", hostile::tiff_with_wide_pixels()},
      {"TIFF tile of 32768 x 32768 pixels for a 16 x 16 picture", "huge-tile.tif",
       hostile::tiff_with_huge_tile()},
  };
  for (const Bomb& bomb : bombs) {
    SCOPED_TRACE(bomb.attack);
    const fs::path path = write(bomb.file, bomb.bytes);
    const int status = run_capped([&] {
      auto reader = open_image(path);
      if (!reader && !reader.error().starts_with("Memory limit exceeded: ")) return 1;
      std::vector<std::uint8_t> row(reader ? (*reader)->layout().row_bytes() : 0);
      if (reader && (*reader)->read_rows(row.data(), 1)) return 2;
      if (generate_webp(path.string(), 1080, 80)) return 2;
      // The delivered picture may take its (small) share of the limit; the stored layout may not.
      return largest_request <= kDecodeMemoryLimit ? 0 : 5;
    });
    EXPECT_EQ(status, 0)
        << "1: the decoder refused it without the limit, 2: a read succeeded, 5: something asked for a "
           "large buffer, 3: the address-space cap did not hold, above 128: killed by a signal";
  }
}

// A grey picture within the limit whose proxy the encoder could not take (23000 pixels on a side)
// is refused before its RGBA proxy buffer of 2 GB exists.
TEST_F(DecodeLimits, AProxyBeyondTheEncodersSideIsRefusedBeforeItsBuffer) {
  const fs::path path = write("grey-23000.png", hostile::png_claiming(23000, 23000, 0));
  EXPECT_EQ(run_capped([&] {
              auto proxy = generate_webp(path.string(), 30000, 80);
              if (proxy || proxy.error() != "Failed to encode proxy for " + path.string() +
                                                ": the picture is larger than 16383 pixels on a side")
                return 1;
              return largest_request <= kLargestSoundRequest ? 0 : 5;
            }),
            0);
}

// libjpeg decodes every scan over the whole picture; past 256 scans the file is refused while its
// scans are read, and a file within the limit still decodes.
TEST_F(DecodeLimits, AJpegOfTooManyScansIsRefusedWhileItsScansAreRead) {
  const fs::path flood = write("scan-flood.jpg", hostile::jpeg_with_scans(400));
  const fs::path within = write("many-scans.jpg", hostile::jpeg_with_scans(250));
  const std::string refusal = "Format error decoding Jpeg: the file holds more than 256 scans";
  auto hash = compute_phash(flood.string());
  ASSERT_FALSE(hash.ok());
  EXPECT_EQ(hash.error(),
            "Failed to decode image for perceptual hashing (" + flood.string() + "): " + refusal);
  auto reader = open_image(flood);
  ASSERT_TRUE(reader.ok()) << reader.error();  // the header alone does not tell
  std::vector<std::uint8_t> row((*reader)->layout().row_bytes());
  auto read = (*reader)->read_rows(row.data(), 1);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), refusal);
  EXPECT_TRUE(compute_phash(within.string()).ok());
}

// The same size as the coefficient bombs, coded in one baseline scan, needs only its frame and a
// strip of rows, and opens.
TEST_F(DecodeLimits, ABaselineJpegWhoseFrameFitsOpens) {
  const fs::path path = write("baseline-12000.jpg", hostile::jpeg_claiming(12000, 12000));
  EXPECT_EQ(run_capped([&] {
              auto reader = open_image(path);
              return reader && largest_request <= kLargestSoundRequest ? 0 : 1;
            }),
            0);
}

TEST_F(DecodeLimits, APictureOfExactlyTheLimitOpens) {
  // 8192 x 16384 RGBA at 8 bits is 512 MiB to the byte: allowed, and opening it reserves nothing.
  const fs::path path = write("exactly-512-mib.png", hostile::png_claiming(8192, 16384));
  EXPECT_EQ(run_capped([&] {
              auto reader = open_image(path);
              return reader && (*reader)->layout().frame_bytes() == kDecodeMemoryLimit ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace zarvo
