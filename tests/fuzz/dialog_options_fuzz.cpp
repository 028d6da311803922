// The file dialog's arguments on arbitrary text: options are only read from valid JSON, and every
// refusal names the argument, the request and a position inside the text.

#include "commands/json/reader.hpp"
#include "fuzz/fuzz_support.hpp"
#include "shell/app/file_dialog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);
  const auto options = read_dialog_options(text);
  if (options) {
    // Grammar only: members the reader skips are not decoded, so a lone surrogate escape in an
    // unknown member is valid JSON here, as it is for every reader of the program.
    json::Cursor cursor(text);
    Status valid = cursor.skip_value();
    if (valid) valid = cursor.finish();
    fuzz::require(valid.ok(), "options came from valid JSON");
    return 0;
  }
  constexpr std::string_view prefix = "invalid args `options` for command `plugin:dialog|open`: ";
  fuzz::require(options.error().starts_with(prefix), "the refusal names the argument and the request");
  fuzz::require(fuzz::names_a_position_of(options.error(), text), "the refusal has a position");
  return 0;
}
