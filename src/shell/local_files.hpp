#pragma once
// The local-file scheme "asset": shows proxies, exports and picked files to the page, with byte
// ranges. Only files in the scope are served: the files the user picked in the dialog and the
// files the commands wrote, each known by the file it was when it entered the scope.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json/writer.hpp"
#include "shell/http_answer.hpp"

namespace zarvo {

// One file of the scope: where it was and which file it was (device and inode) when it entered.
// A path whose file was replaced since, by another file or a link to one, no longer matches.
struct ScopedFile {
  std::string canonical_path;
  dev_t device = 0;
  ino_t inode = 0;
};

// Used on the main thread only: the dialog and the command answers add to it, the scheme reads it.
class LocalFileScope {
 public:
  // Records the file now at `path`; a path that does not name an existing file adds nothing.
  void allow(std::string_view path);
  // The record for the path as given, normalised without touching the disk, or for its canonical
  // form; nothing when neither was allowed.
  const ScopedFile* find(std::string_view path) const;

 private:
  std::map<std::string, ScopedFile> files_;
};

inline constexpr std::size_t kContentTypeProbeBytes = 8192;
inline constexpr std::size_t kMaxRangeBytes = 1024000;

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};

// The ranges of a "range" header against a file of `length` bytes ("bytes=0-99", "bytes=-500",
// "bytes=100-", several separated by commas; an end past the file is cut to its last byte, a
// range starting past it is left out). Nothing when the header cannot be parsed or no range
// lies in the file.
std::optional<std::vector<ByteRange>> parse_byte_ranges(std::string_view header, std::uint64_t length);

struct LocalFileRequest {
  std::string_view url_path;  // "/" and the percent-encoded local path
  std::optional<std::string_view> range;
  std::string_view method = "GET";
};

// Adds the file a successful command wrote for the page to show (the proxy of generate_webp, the
// export of render_jpeg_export), as the dispatcher handed it beside the answer, to the scope.
void allow_command_outputs(LocalFileScope& scope, const CommandAnswer& answer);

// GET and HEAD only (HEAD: the same answer without its body). The file is opened once, without
// waiting and without following a link in its last component, and read only through that
// descriptor after it proved to be the recorded regular file; anything else is 403. Every answer
// forbids the file to run as a document: a picked ".jpg" whose bytes are HTML stays inert.
HttpAnswer serve_local_file(const LocalFileRequest& request, const LocalFileScope& scope,
                            std::string_view origin);

}  // namespace zarvo
