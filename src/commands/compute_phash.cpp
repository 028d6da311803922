/*
 * Hashes a photo by resolving its path, opening the image and reducing it to a 9 x 8 grey grid;
 * each row's eight neighbour comparisons become one byte of an 8-byte hash, encoded as Base64. The
 * plan puts the command on the pool lane with the decoder's memory estimate.
 */
#include "commands/compute_phash.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include "commands/image/decode.hpp"
#include "commands/image/resample.hpp"
#include "commands/image/working_memory.hpp"
#include "commands/source_path.hpp"
#include "commands/text/path_text.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kLabel = "perceptual hashing";

// Standard base64 with padding, as the page and the stored hashes expect.
std::string base64(const std::uint8_t* bytes, std::size_t size) {
  // Four characters per started group of three bytes, plus the NUL: 8 bytes give 4 * 3 + 1 = 13,
  // and the resize keeps the 12 characters written.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');  // EVP_EncodeBlock adds a NUL
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::string gradient_hash(const std::array<std::uint8_t, 72>& grid) {
  std::uint8_t bytes[8] = {};
  // Rows are 9 wide, so bit pair of byte row compares columns pair and pair + 1; in row 0, grid[0]
  // = 10 and grid[1] = 20 set bit 0.
  for (int row = 0; row < 8; ++row)
    for (int pair = 0; pair < 8; ++pair)
      if (grid[row * 9 + pair] < grid[row * 9 + pair + 1])
        bytes[row] |= static_cast<std::uint8_t>(1u << pair);
  return base64(bytes, sizeof bytes);
}

Outcome<PerceptualHashResult> compute_phash(std::string_view path) {
  auto canonical = resolve_source_path(path, kLabel);
  if (!canonical) return canonical.failure();
  // Open and grid failures share one message naming the displayed path.
  const auto decode_failure = [&](const std::string& description) {
    return fail(fmt::format("Failed to decode image for perceptual hashing ({}): {}",
                            display_path(*canonical), description));
  };
  auto reader = open_image(*canonical);
  if (!reader) return decode_failure(reader.error());
  auto grid = reduce_to_grey_grid(**reader);
  if (!grid) return decode_failure(grid.error());
  PerceptualHashResult result;
  result.perceptual_hash = gradient_hash(*grid);
  return result;
}

CommandPlan plan_compute_phash(std::string_view path) {
  const std::filesystem::path source = planned_path(path);
  // The hash keeps no more than its small grid beside the decode.
  return {CommandLane::pool, {source.native()}, {}, estimate_decode_memory(source).bytes};
}

}  // namespace zarvo
