// A "range" header against a file length (the first 8 input bytes): every range handed to the
// local-file scheme lies inside the file, so a hostile header can never make it read out of bounds.

#include <cstring>

#include "fuzz/fuzz_support.hpp"
#include "shell/serving/local_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  if (size < 8) return 0;
  std::uint64_t length = 0;
  std::memcpy(&length, data, 8);
  length %= 1ull << 40;
  const auto ranges = parse_byte_ranges(fuzz::as_text(data + 8, size - 8), length);
  if (!ranges) return 0;
  fuzz::require(!ranges->empty(), "parsed ranges are never an empty list");
  for (const ByteRange& range : *ranges) {
    fuzz::require(range.start <= range.end, "a range starts before it ends");
    fuzz::require(range.end < length, "a range ends inside the file");
  }
  return 0;
}
