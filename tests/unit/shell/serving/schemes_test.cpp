/*
 * Checks the serving layer's URL helpers against fixed addresses. It covers command names taken
 * from the IPC scheme, asset file paths, and the start page and match pattern built for a window.
 */
#include "shell/serving/schemes.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(Schemes, CommandNamesAreTheDecodedPathAfterTheBase) {
  const struct {
    const char* uri;
    const char* name;
  } cases[] = {
      {"zarvo-ipc://localhost/extract_exif", "extract_exif"},
      {"zarvo-ipc://localhost/plugin%3Adialog%7Copen", "plugin:dialog|open"},
      {"zarvo-ipc://localhost/generate_webp?x=1#y", "generate_webp"},
      {"zarvo-ipc://localhost/a%FFb",
       "a\xEF\xBF\xBD"
       "b"},  // not UTF-8: U+FFFD
      {"zarvo-ipc://other/extract_exif", ""},
      {"zarvo://localhost/extract_exif", ""},
  };
  // Query and fragment are dropped before decoding. A host other than localhost, or a scheme other
  // than zarvo-ipc, gives the empty name.
  for (const auto& c : cases) EXPECT_EQ(command_name_from_url(c.uri), c.name) << c.uri;
}

TEST(Schemes, LocalFilePathsKeepTheirEncodingAndLoseTheQuery) {
  // The path stays percent-encoded, so the file path's slashes survive as %2F after the leading
  // slash.
  EXPECT_EQ(local_file_url_path("asset://localhost/%2Ftmp%2Fa%20b.webp"), "/%2Ftmp%2Fa%20b.webp");
  EXPECT_EQ(local_file_url_path("asset://localhost/%2Ftmp%2Fa.webp?v=2#top"), "/%2Ftmp%2Fa.webp");
  // A foreign host gives just the slash, not the encoded path.
  EXPECT_EQ(local_file_url_path("asset://elsewhere/%2Ftmp%2Fa.webp"), "/");
}

TEST(Schemes, WindowOpensThePageOfItsConfiguration) {
  WindowConfig window;
  window.url = "index.html";
  EXPECT_EQ(start_page_url(window), "zarvo://localhost/index.html");
  EXPECT_EQ(page_documents_pattern(), "zarvo://*/*");
}

}  // namespace
}  // namespace zarvo
