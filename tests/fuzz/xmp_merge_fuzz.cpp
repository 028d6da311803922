// The sidecar merge on arbitrary packets: a packet that is merged into comes out holding every
// setting the program writes, and merging the result again gives it back byte for byte; a packet
// that is refused is refused with a reason.

#include <algorithm>

#include "commands/metadata/xmp_merge.hpp"
#include "commands/params/lightroom_params.hpp"
#include "commands/write_xmp.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  static const std::string ours = [] {
    LightroomParams params;
    params.white_balance.mode = "as_shot";
    params.color_grading.emplace();
    params.tone_curve.composite = {{0, 0}, {255, 255}};
    params.tone_curve.red.emplace();
    return build_xmp_document("/photos/A \"1\"\n<2>.NEF", params);
  }();
  static const std::vector<std::string> owned = camera_raw_properties(ours);
  fuzz::require(!owned.empty(), "the program's own sidecar is XMP");

  auto merged = merge_xmp(fuzz::as_text(data, size), ours, owned);
  if (!merged) {
    fuzz::require(!merged.error().empty(), "a refusal says why");
    return 0;
  }
  std::vector<std::string> written = camera_raw_properties(*merged);
  for (const std::string& name : owned)
    fuzz::require(std::find(written.begin(), written.end(), name) != written.end(),
                  "every setting is in the merged packet");
  auto again = merge_xmp(*merged, ours, owned);
  fuzz::require(again.ok(), "the merged packet is XMP");
  fuzz::require(*again == *merged, "merging the result again changes nothing");
  return 0;
}
