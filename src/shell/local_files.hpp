#pragma once
// The local-file scheme "asset": shows proxies, exports and picked files to the page, with byte
// ranges. Only paths in the scope are served: the files the user picked in the dialog and the
// files the commands wrote.

#include <optional>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/outcome_json.hpp"
#include "shell/http_answer.hpp"

namespace zarvo {

// Used on the main thread only: the dialog and the command answers add to it, the scheme reads it.
class LocalFileScope {
 public:
  void allow(std::string_view path);
  // The path as given, normalised without touching the disk, or its canonical form, was allowed.
  bool allows(std::string_view path) const;

 private:
  std::set<std::string> allowed_;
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
};

// Adds the files a successful command wrote for the page to show (the proxy of generate_webp,
// the export of render_jpeg_export) to the scope, read from the answer's "path".
void allow_command_outputs(LocalFileScope& scope, std::string_view command, const CommandAnswer& answer);

HttpAnswer serve_local_file(const LocalFileRequest& request, const LocalFileScope& scope, std::string_view origin);

}  // namespace zarvo
