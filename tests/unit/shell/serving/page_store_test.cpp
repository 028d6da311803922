/*
 * Tests the embedded store that serves the app's own pages. find_page_file maps a request path to
 * a stored file through fallbacks and gives it a content type. answer_page_request wraps that in
 * an HTTP answer with method, caching and framing headers, and page_request_path cuts a URL down
 * to the path both take. The generated test_embedded_page_store is built from fixtures/page, and
 * its values are compared with those files on disk; a hand-built store of Brotli streams covers
 * decoding and its failures.
 */
#include "shell/serving/page_store.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "unit/tree_paths.hpp"

namespace zarvo {
const EmbeddedPageStore& test_embedded_page_store();  // generated from fixtures/page
}

namespace zarvo {
namespace {

std::string fixture(const std::string& relative) {
  const std::filesystem::path path =
      fixtures::source_dir / "tests/unit/shell/serving/fixtures/page" / relative;
  // The file is read whole in binary; an unreadable file records a failure and yields an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "the fixture " << path.native() << " cannot be read";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& bytes) {
  // The buffer is sized to the worst case, and the call sets size to the bytes actually written,
  // so out is shrunk to that; quality is 5.
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

struct Resolution {
  const char* request;
  const char* served_file;  // fixture whose bytes are served
  const char* content_type;
};

TEST(FindPageAsset, ResolvesRequestPathsWithFallbacksAndTypes) {
  // Empty and "/" give index.html. A trailing slash, "./" and a backslash are normalised, a name
  // without extension takes .html, and escapes are decoded. Unknown routes and ".." fall back to
  // index.html, and _not-found.html serves 404.html's bytes. A .map file is sent as text/html.
  const Resolution cases[] = {
      {"", "index.html", "text/html"},
      {"/", "index.html", "text/html"},
      {"/dashboard", "dashboard.html", "text/html"},
      {"/dashboard/", "dashboard.html", "text/html"},
      {"/./dashboard", "dashboard.html", "text/html"},
      {"/auth/callback", "auth/callback.html", "text/html"},
      {"/auth\\callback.html", "auth/callback.html", "text/html"},
      {"/dashboard.txt", "dashboard.txt", "text/plain"},
      {"/ueber%2Duns", "ueber-uns.html", "text/html"},
      {"/no/such/route", "index.html", "text/html"},
      {"/_next/static/chunks/missing.js", "index.html", "text/html"},
      {"/../dashboard.html", "index.html", "text/html"},
      {"/showcase/wedding-after.jpg", "showcase/wedding-after.jpg", "image/jpeg"},
      {"/_next/static/chunks/main.js", "_next/static/chunks/main.js", "text/javascript"},
      {"/_next/static/chunks/main.js.map", "_next/static/chunks/main.js.map", "text/html"},
      {"/styles.css", "styles.css", "text/css"},
      {"/manifest.json", "manifest.json", "application/json"},
      {"/logo.svg", "logo.svg", "image/svg+xml"},
      {"/feed.xml", "feed.xml", "text/xml"},
      {"/run.sh", "run.sh", "text/x-shellscript"},
      {"/404.html", "404.html", "text/html"},
      {"/_not-found.html", "404.html", "text/html"},
  };
  for (const Resolution& c : cases) {
    SCOPED_TRACE(c.request);
    const Outcome<PageFile> asset = find_page_file(test_embedded_page_store(), c.request);
    ASSERT_TRUE(asset.ok()) << asset.error();
    EXPECT_EQ(asset->bytes, fixture(c.served_file));
    EXPECT_EQ(asset->content_type, c.content_type);
    EXPECT_FALSE(asset->content_security_policy.has_value());
  }
}

TEST(FindPageAsset, DocumentsAreReadAsUtf8WithReplacements) {
  const Outcome<PageFile> asset = find_page_file(test_embedded_page_store(), "/broken.html");
  ASSERT_TRUE(asset.ok());
  // The invalid bytes of broken.html come out as two three-byte UTF-8 replacement characters.
  EXPECT_EQ(asset->bytes, "<!DOCTYPE html>\n<p>bad \xEF\xBF\xBD\xEF\xBF\xBD bytes</p>\n");
}

TEST(AnswerPageRequest, HeadHasNoBodyAndOnlyRealChunksMayBeKept) {
  constexpr std::string_view kOrigin = "zarvo://localhost";
  struct Case {
    const char* method;
    const char* url;
    int status;
    bool body;
    bool kept;  // carries the year-long Cache-Control
  };
  // Only files found under _next/static carry Cache-Control; the index.html fallback, pages and
  // the root do not. HEAD keeps status and headers without a body, and other methods give 405.
  const Case cases[] = {
      {"GET", "zarvo://localhost/_next/static/chunks/main.js", 200, true, true},
      {"HEAD", "zarvo://localhost/_next/static/chunks/main.js", 200, false, true},
      {"GET", "zarvo://localhost/_next/static/chunks/missing.js", 200, true,
       false},  // the index.html fallback
      {"GET", "zarvo://localhost/dashboard?x=1", 200, true, false},
      {"HEAD", "zarvo://localhost/", 200, false, false},
      {"POST", "zarvo://localhost/", 405, false, false},
      {"PUT", "zarvo://localhost/_next/static/chunks/main.js", 405, false, false},
      {"OPTIONS", "zarvo://localhost/", 405, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.url);
    const HttpAnswer answer = answer_page_request(test_embedded_page_store(), c.method, c.url, kOrigin);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(!answer.body.empty(), c.body);
    EXPECT_EQ(answer.header("Cache-Control") != nullptr, c.kept);
    // The framing headers are checked on every answer, the 405 refusals included.
    ASSERT_NE(answer.header("Access-Control-Allow-Origin"), nullptr);
    // Every answer, the refusals too: the page never runs inside a frame of another origin.
    ASSERT_NE(answer.header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(*answer.header("Content-Security-Policy"), "frame-ancestors 'self'");
    ASSERT_NE(answer.header("X-Frame-Options"), nullptr);
    EXPECT_EQ(*answer.header("X-Frame-Options"), "SAMEORIGIN");
  }
  const HttpAnswer head =
      answer_page_request(test_embedded_page_store(), "HEAD", "zarvo://localhost/styles.css", kOrigin);
  // HEAD still carries the type of the file it would serve.
  EXPECT_EQ(head.content_type, "text/css");
}

TEST(PageRequestPath, CutsQueryFragmentAndOrigin) {
  // The path ends at the first '?' or '#', whichever comes first; a URL not on the origin gives an
  // empty path.
  EXPECT_EQ(page_request_path("zarvo://localhost/dashboard.txt?_rsc=1x2", "zarvo://localhost"),
            "/dashboard.txt");
  EXPECT_EQ(page_request_path("zarvo://localhost/a#b?c", "zarvo://localhost"), "/a");
  EXPECT_EQ(page_request_path("zarvo://localhost", "zarvo://localhost"), "");
  EXPECT_EQ(page_request_path("https://example.com/dashboard", "zarvo://localhost"), "");
}

TEST(EmbeddedStore, SharesIdenticalFilesAndHashesEveryScript) {
  const EmbeddedPageStore& store = test_embedded_page_store();
  // The fixture store holds 17 keys, kept in key order.
  EXPECT_EQ(store.files.size(), 17u);
  EXPECT_TRUE(
      std::is_sorted(store.files.begin(), store.files.end(),
                     [](const EmbeddedPageFile& a, const EmbeddedPageFile& b) { return a.key < b.key; }));
  const auto value_of = [&](std::string_view key) {
    for (const EmbeddedPageFile& asset : store.files) {
      if (asset.key == key) return asset.value.data();
    }
    return static_cast<const char*>(nullptr);
  };
  // Identical files share one value, so their data pointers are equal.
  EXPECT_EQ(value_of("/404.html"), value_of("/_not-found.html"));
  EXPECT_NE(value_of("/404.html"), value_of("/index.html"));

  // Each hash is 'sha256-' plus the base64 of the script's SHA-256, in single quotes: 44 base64
  // characters plus 9 make 53.
  ASSERT_EQ(store.script_hashes.size(), 2u);  // main.js, other.js in key order
  const char* scripts[] = {"_next/static/chunks/main.js", "_next/static/chunks/other.js"};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string bytes = fixture(scripts[i]);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char encoded[64];
    // For 32 bytes EVP_EncodeBlock writes 44 characters and a NUL, which fit in 64; n leaves out
    // the NUL.
    const int n = EVP_EncodeBlock(encoded, digest, sizeof digest);
    EXPECT_EQ(store.script_hashes[i], "'sha256-" + std::string(reinterpret_cast<char*>(encoded), n) + "'");
    EXPECT_EQ(store.script_hashes[i].size(), 53u);
  }
  EXPECT_TRUE(store.document_hashes.empty());
}

TEST(ReadEmbeddedPageFile, DecodesLargeValuesAndRefusesBrokenStreams) {
  std::string large;
  // Numbers joined by commas until the value passes 300000 bytes.
  for (int i = 0; large.size() < 300000; ++i) large += std::to_string(i * 7919 % 100003) + ",";
  const std::string good = compress(large);
  const std::string truncated = good.substr(0, good.size() / 2);
  const std::string garbage = "this is not a brotli stream at all";
  const EmbeddedPageFile assets[] = {{"/garbage.bin", garbage},
                                     {"/index.html", truncated},
                                     {"/large.txt", good},
                                     {"/truncated.txt", truncated}};
  // The entries are in key order like the generated store; script and document hashes are empty.
  const EmbeddedPageStore store{assets, {}, {}};

  EXPECT_EQ(read_embedded_file(store, "/large.txt"), large);
  EXPECT_EQ(read_embedded_file(store, "/truncated.txt"), std::nullopt);
  EXPECT_EQ(read_embedded_file(store, "/garbage.bin"), std::nullopt);
  EXPECT_EQ(read_embedded_file(store, "/missing"), std::nullopt);
  // Key lookup is case-sensitive.
  EXPECT_EQ(read_embedded_file(store, "/LARGE.TXT"), std::nullopt);

  // A start page that does not decode ends the fallbacks with the not-found error.
  const Outcome<PageFile> missing = find_page_file(store, "/dashboard");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "asset not found: dashboard");
  EXPECT_EQ(find_page_file(store, "/").error(), "asset not found: index.html");
}

}  // namespace
}  // namespace zarvo
