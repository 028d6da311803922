// `paramsJson` on arbitrary text: a record is only ever read from valid JSON, and every refusal
// names a position inside the text.

#include "commands/json/reader.hpp"
#include "commands/params/lightroom_params.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);
  auto params = parse_lightroom_params(text);
  if (!params) {
    fuzz::require(fuzz::names_a_position_of(params.error(), text), "params error has a position");
    return 0;
  }
  json::Cursor cursor(text);
  Status valid = cursor.skip_value();
  if (valid) valid = cursor.finish();
  fuzz::require(valid.ok(), "a record was read only from valid JSON");
  return 0;
}
