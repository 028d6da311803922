/*
 * Finds the page's files in a sorted, brotli-compressed table compiled into the program and
 * answers the page scheme's requests with them. answer_page_request cuts the URL down to a request
 * path. find_page_file decodes that path and turns it into table keys, tried in turn.
 * read_embedded_file binary-searches the table and decompresses the matching stream whole into
 * memory. Nothing is cached, so every request decompresses its file again.
 */
#include "shell/serving/page_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "shell/serving/content_type.hpp"
#include "shell/serving/url_text.hpp"

namespace zarvo {
namespace {

// The size of both staging buffers on the stack: the stream is fed in and drained out at most 4096
// bytes at a time.
constexpr std::size_t kWindow = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Calls the decoder until it reports success, appending its output after every call, including
// calls that stop because they need more input or more output. Fails when no decoder can be made,
// when the decoder reports an error, or when it still wants input after all of it was given.
std::optional<std::string> decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(compressed.size());
  std::uint8_t input[kWindow];
  std::uint8_t output[kWindow];
  std::size_t consumed = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input;
  for (;;) {
    // Refills only once the decoder has taken all of the previous chunk, and points next_in back
    // at the start of the buffer.
    if (available_in == 0 && consumed < compressed.size()) {
      const std::size_t chunk = std::min(kWindow, compressed.size() - consumed);
      std::copy_n(compressed.data() + consumed, chunk, reinterpret_cast<char*>(input));
      consumed += chunk;
      available_in = chunk;
      next_in = input;
    }
    std::size_t available_out = kWindow;
    std::uint8_t* next_out = output;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                     &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(output), kWindow - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == compressed.size()) return std::nullopt;  // the stream ends early
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

// "/" joined with the path's components; "/" and "\" both separate, "." and empty components
// vanish, ".." stays as it is (it can only miss the table, never leave it).
std::string asset_key(std::string_view path) {
  // Example: "a//b\./c" splits into "a", "", "b", "." and "c", giving "/a/b/c"; an empty path
  // gives "/".
  std::string key;
  std::size_t start = 0;
  // The "<=" lets the last component, which has no separator after it, be read; start then moves
  // past the end, which ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  if (key.empty()) key = "/";
  return key;
}

}  // namespace

std::optional<std::string> read_embedded_file(const EmbeddedPageStore& store, std::string_view key) {
  // lower_bound needs files sorted in the same order as string_view's "<"; the exact comparison
  // after it rejects the nearest key that is not a match.
  const auto it =
      std::lower_bound(store.files.begin(), store.files.end(), key,
                       [](const EmbeddedPageFile& asset, std::string_view k) { return asset.key < k; });
  if (it == store.files.end() || it->key != key) return std::nullopt;
  return decompress(it->value);
}

Outcome<PageFile> find_page_file(const EmbeddedPageStore& store, std::string_view request_path) {
  // One trailing slash is dropped, so "/dashboard/" looks up "dashboard"; both "" and "/" fall to
  // index.html.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  const std::string decoded = utf8_lossy(percent_decode(request_path));
  std::string wanted;
  if (decoded.empty()) {
    wanted = "index.html";
  } else {
    wanted = decoded.starts_with('/') ? decoded.substr(1) : decoded;
  }

  // Tried in order. For "dashboard" the keys are "/dashboard", "/dashboard.html",
  // "/dashboard/index.html" and then "/index.html", so any path that matches nothing is answered
  // with the index page.
  const std::string candidates[] = {asset_key(wanted), asset_key(wanted + ".html"),
                                    asset_key(wanted + "/index.html"), asset_key("index.html")};
  for (const std::string& key : candidates) {
    std::optional<std::string> bytes = read_embedded_file(store, key);
    if (!bytes) continue;
    PageFile asset;
    asset.key = key;
    // Only HTML is made valid UTF-8; other files keep their exact bytes, which replacement
    // characters would damage.
    asset.bytes = key.ends_with(".html") ? utf8_lossy(*bytes) : std::move(*bytes);
    // The type is judged from the bytes and the name as requested, not from the key that answered.
    asset.content_type = content_type_for(asset.bytes, wanted);
    return asset;
  }
  // Reached only when not even "/index.html" is found and decodes.
  return fail("asset not found: " + wanted);
}

std::string_view page_request_path(std::string_view url, std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(origin)) return {};
  return url.substr(origin.size());
}

HttpAnswer answer_page_request(const EmbeddedPageStore& store, std::string_view method, std::string_view url,
                               std::string_view origin) {
  HttpAnswer answer;
  answer.headers.emplace_back("Access-Control-Allow-Origin", origin);
  // The page never runs inside a frame of another origin, where that origin could point it at an
  // address of its own choosing.
  answer.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'self'");
  answer.headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
  // Any other method gets 405 with no body; the framing headers above are still sent.
  if (method != "GET" && method != "HEAD") {
    answer.status = 405;
    answer.headers.emplace_back("Allow", "GET, HEAD");
    return answer;
  }
  Outcome<PageFile> asset = find_page_file(store, page_request_path(url, origin));
  if (asset) {
    answer.content_type = std::move(asset->content_type);
    answer.body = std::move(asset->bytes);
    // Tested on the key that answered, so an index.html fallback given for a missing
    // "/_next/static/" name is not marked immutable.
    if (asset->key.starts_with("/_next/static/")) {
      answer.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    }
  } else {
    // A failed lookup is answered as 500, not 404, with the lookup's sentence as the body.
    answer.status = 500;
    answer.content_type = "text/plain";
    answer.body = asset.error();
  }
  // HEAD keeps the status, type and headers of the GET answer and only drops the body.
  if (method == "HEAD") answer.body.clear();
  return answer;
}

}  // namespace zarvo
