// `headersJson` on arbitrary text: headers are only ever read from a valid JSON object, each name
// at most once, and every refusal names a position inside the text.

#include <set>

#include "commands/json/reader.hpp"
#include "commands/upload_file_to_signed_url.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);
  auto headers = parse_upload_headers(text);
  if (!headers) {
    fuzz::require(fuzz::names_a_position_of(headers.error(), text), "headers error has a position");
    return 0;
  }
  auto object = json::read_shallow_object(text);
  fuzz::require(object.ok() && object->has_value(), "headers came from a JSON object");
  std::set<std::string> names;
  for (const auto& header : *headers) fuzz::require(names.insert(header.name).second, "each name once");
  return 0;
}
