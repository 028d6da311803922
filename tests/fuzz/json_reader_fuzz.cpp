// The strict JSON reader on arbitrary text: the request-argument reader accepts only what the
// grammar-only skip accepts, and refuses more only for what the skip does not look at (the value of
// a number, the pairing of surrogate escapes); every error names a position inside the text.

#include "commands/json/reader.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);

  auto shallow = json::read_shallow_object(text);
  if (!shallow)
    fuzz::require(fuzz::names_a_position_of(shallow.error(), text), "shallow error has a position");

  json::Cursor cursor(text);
  Status skipped = cursor.skip_value();
  if (skipped) skipped = cursor.finish();
  if (!skipped) fuzz::require(fuzz::names_a_position_of(skipped.error(), text), "skip error has a position");

  if (shallow) fuzz::require(skipped.ok(), "what the argument reader accepts is valid JSON");
  if (!shallow && skipped) {
    const std::string& e = shallow.error();
    fuzz::require(e.starts_with("number out of range") ||
                      e.starts_with("lone leading surrogate in hex escape") ||
                      e.starts_with("unexpected end of hex escape"),
                  "the argument reader refuses valid JSON only for a value the skip does not read");
  }
  if (shallow && *shallow) {
    for (const auto& [key, value] : (*shallow)->members) {
      if (value.kind == json::ShallowValue::Kind::number) {
        const auto& written = value.number.written;
        fuzz::require(
            written.data() >= text.data() && written.data() + written.size() <= text.data() + text.size(),
            "a number's written form lies in the text");
      }
    }
  }
  return 0;
}
