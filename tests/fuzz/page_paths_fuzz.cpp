// Request paths under the page's origin: resolution never fails while the start page decodes,
// and always serves one of the stored files with a content type.

#include "fuzz/fuzz_support.hpp"
#include "shell/serving/page_store.hpp"

namespace {
// Brotli streams of "<!DOCTYPE html>start" and "x" (written by tools/embed_page); keys sorted.
constexpr char kIndex[] = "\033\023\000\370%\000j\020bJ\207ub\035";
constexpr char kOne[] = "\013\000\200x\003";
constexpr zarvo::EmbeddedPageFile kAssets[] = {
    {"/a/index.html", {kOne, sizeof kOne - 1}},
    {"/dashboard.html", {kOne, sizeof kOne - 1}},
    {"/index.html", {kIndex, sizeof kIndex - 1}},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const EmbeddedPageStore store{kAssets, {}, {}};
  const auto asset = find_page_file(store, fuzz::as_text(data, size));
  fuzz::require(asset.ok(), "the start page is the last fallback");
  fuzz::require(asset->bytes == "x" || asset->bytes == "<!DOCTYPE html>start", "a stored file is served");
  fuzz::require(!asset->content_type.empty(), "every answer has a content type");
  return 0;
}
