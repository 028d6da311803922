// The EXIF summary on arbitrary bytes: every input gives a summary (a file that exists and can be
// read is never an error), and every text value is trimmed, valid UTF-8 and not empty.

#include "commands/extract_exif.hpp"
#include "commands/text/utf8.hpp"
#include "commands/text/white_space.hpp"
#include "fuzz/decoder_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  // A raw extension, so no decoder header is read and the sizes come from the tags too.
  static fuzz::InputFile input("input.nef");
  auto summary = extract_exif(input.write(data, size).string());
  fuzz::require(summary.ok(), "a readable file always gives a summary");
  for (const auto* text : {&summary->captured_at, &summary->shutter, &summary->lens}) {
    if (!*text) continue;
    fuzz::require(!(*text)->empty(), "an empty text is null");
    fuzz::require(is_valid_utf8(**text), "texts are valid UTF-8");
    fuzz::require(trim_white_space(**text).size() == (*text)->size(), "texts are trimmed");
  }
  return 0;
}
