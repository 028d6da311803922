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
#include <variant>
#include <vector>

#include "commands/outcome.hpp"
#include "commands/platform/file_descriptor.hpp"
#include "shell/scheduler/command_answer.hpp"
#include "shell/serving/http_answer.hpp"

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
// The web view takes a local file's answer in small pieces, tens of MB a second, and holds all of
// it; everything else the page is sent waits behind it. A file larger than this is therefore
// answered only in ranges: whole, it would keep the page from its own answers for minutes.
inline constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t{128} << 20;

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};

// The ranges of a "range" header against a file of `length` bytes ("bytes=0-99", "bytes=-500",
// "bytes=100-", several separated by commas; an end past the file is cut to its last byte, a
// range starting past it is left out). Nothing when the header cannot be parsed or no range
// lies in the file.
std::optional<std::vector<ByteRange>> parse_byte_ranges(std::string_view header, std::uint64_t length);

// What the page asked for. It owns its texts, so the steps that answer it (the scope on the
// window's loop, the file on a worker) can each hold it.
struct LocalFileRequest {
  std::string url_path;  // "/" and the percent-encoded local path
  std::optional<std::string> range;
  std::string method = "GET";
  std::string query = {};  // the address's text after "?", without "?" (and without a fragment)
};

// The size a page shows a picture at, as it asks in the query: "shortSide=N", the shorter side of
// the copy it wants, in pixels. Nothing when the query has no such whole number from 1 on; a
// number past any picture's size reads as the largest.
std::optional<std::uint32_t> display_size_hint(std::string_view query);

// Adds the file a successful command wrote for the page to show (the proxy of generate_webp, the
// export of render_jpeg_export), as the dispatcher handed it beside the answer, to the scope.
void allow_command_outputs(LocalFileScope& scope, const CommandAnswer& answer);

// The body of a local-file answer, read piece by piece from the descriptor that was checked when
// the answer was decided: however large the file, it is never held whole. Each read may run on
// another thread, but only one at a time.
class LocalFileBody {
 public:
  // Text of the answer's own (the framing of a several-range answer), or bytes of the file.
  using Piece = std::variant<std::string, ByteRange>;

  // `path` names the file in a failure.
  LocalFileBody(FileDescriptor fd, std::string path, std::vector<Piece> pieces);
  std::uint64_t size() const { return size_; }
  // Copies the next bytes of the body, at most `count`, to `out`; 0 once it has all been read.
  // The failure names the file: a read error, or a file that is shorter than it was.
  Outcome<std::size_t> read(char* out, std::size_t count);

 private:
  FileDescriptor fd_;
  std::string path_;
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
  std::size_t piece_ = 0;   // the piece the next read starts in
  std::uint64_t done_ = 0;  // of that piece, already read
};

struct LocalFileAnswer {
  HttpAnswer head;  // status and headers; its own body only for a failure's sentence
  std::optional<LocalFileBody> body;
};

// What the address alone decides, without touching the file: a refusal, or the recorded file
// to open. Cheap enough for the window's loop; the scope is read here and only here.
struct LocalFileTarget {
  std::string path;  // as the address gave it; its name takes part in the content type
  ScopedFile file;
};
std::variant<HttpAnswer, LocalFileTarget> find_local_file(const LocalFileRequest& request,
                                                          const LocalFileScope& scope,
                                                          std::string_view origin);

// Opens the target and decides the answer. The file is opened once, without waiting and without
// following a link in its last component, and read only through that descriptor after it proved
// to be the recorded regular file; anything else is 403. It reads the file's first bytes, so it
// belongs off the window's loop. Every answer forbids the file to run as a document: a picked
// ".jpg" whose bytes are HTML stays inert. HEAD gets the same answer without a body.
// With a display_size_hint well below the picture's size the answer is a JPEG of that size, made
// in memory from the checked descriptor (so this may decode a whole picture) and answered whole;
// a file no copy can be made from is answered as without the hint, and HEAD reads only the
// picture's header.
LocalFileAnswer open_local_file(const LocalFileRequest& request, const LocalFileTarget& target,
                                std::string_view origin);

// What answering the target with a display copy of `short_side` holds at once, read from the
// picture's header (file system work: off the window's loop): the picture's decode as every
// command counts it, and the copy's own pixels and JPEG. 0 when the file would be answered as it is.
std::uint64_t display_copy_memory(const LocalFileTarget& target, std::uint32_t short_side);

// A request that failed in a way no rule above foresaw (an exception): 500 with the sentence.
HttpAnswer local_file_failure(std::string_view path, std::string_view reason, std::string_view origin);

}  // namespace zarvo
