#pragma once
// The page's built files, compiled into the executable brotli-compressed, and the resolution of
// a request path under the page's origin to one of them.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/outcome.hpp"
#include "shell/serving/http_answer.hpp"

namespace zarvo {

struct EmbeddedPageFile {
  std::string_view key;    // "/" and the path in the page's build output
  std::string_view value;  // the file's bytes as one brotli stream; identical files share one
};

struct DocumentHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// Immutable tables generated at build time (tools/embed_page). `files` is sorted by key, byte
// for byte; `script_hashes` holds "'sha256-…'" of every ".js" file in key order. Both hash
// tables are read only when a content security policy is configured, which this program does not.
struct EmbeddedPageStore {
  std::span<const EmbeddedPageFile> files;
  std::span<const std::string_view> script_hashes;
  std::span<const DocumentHashes> document_hashes;
};

// Exact lookup and decompression; nothing for a missing key or a stream that does not decode.
std::optional<std::string> read_embedded_file(const EmbeddedPageStore& store, std::string_view key);

struct PageFile {
  std::string key;  // the table key that answered, after the fallbacks
  std::string bytes;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // never set: no policy is configured
};

// Resolves one request path ("/dashboard/", "/auth/callback", "") with the fallbacks ".html",
// "/index.html" and finally "index.html"; fails with "asset not found: {}" when none decodes.
Outcome<PageFile> find_page_file(const EmbeddedPageStore& store, std::string_view request_path);

// The request path of a page URL: the URL cut at the first "?" or "#", then the rest after the
// origin; empty when the URL does not begin with the origin.
std::string_view page_request_path(std::string_view url, std::string_view origin);

// The answer to one request of the page's scheme. Only GET and HEAD are served (HEAD without the
// body); a file under "/_next/static/" may be kept for a year, since those names change with
// their content, but a fallback answered for a missing one never is.
HttpAnswer answer_page_request(const EmbeddedPageStore& store, std::string_view method, std::string_view url,
                               std::string_view origin);

}  // namespace zarvo
