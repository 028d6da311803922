// Camera raw files on arbitrary bytes: the largest embedded preview is found without a crash or a
// large allocation, is a JPEG stream, and decodes like a JPEG file within the 512 MiB limit.

#include "commands/image/raw_preview.hpp"
#include "fuzz/decoder_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  static fuzz::InputFile input("input.dng");
  auto preview = read_raw_preview(input.write(data, size));
  if (!preview) {
    fuzz::require(preview.error().starts_with("Format error decoding camera raw: "),
                  "a refusal names the format");
    return 0;
  }
  fuzz::require(preview->size() >= 2 && (*preview)[0] == 0xFF && (*preview)[1] == 0xD8,
                "a preview is a JPEG stream");
  fuzz::require(preview->size() <= size, "a preview lies inside the file");
  auto reader = open_jpeg_bytes(std::move(*preview));
  if (reader) fuzz::read_picture(**reader);
  return 0;
}
