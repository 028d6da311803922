#include "shell/serving/local_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <variant>

#include "commands/image/display_copy.hpp"
#include "commands/image/working_memory.hpp"
#include "commands/platform/canonical_path.hpp"
#include "commands/platform/os_error.hpp"
#include "commands/platform/source_file.hpp"
#include "shell/serving/content_type.hpp"
#include "shell/serving/url_text.hpp"

namespace zarvo {
namespace {

bool has_parent_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string random_boundary() {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device source;
  std::string boundary;
  for (int i = 0; i < 24; ++i) boundary.push_back(kAlphabet[source() % 62]);
  return boundary;
}

HttpAnswer status_only(int status, std::string_view origin) {
  HttpAnswer answer;
  answer.status = status;
  answer.headers.emplace_back("Access-Control-Allow-Origin", origin);
  // A local file is only ever an image or a download for the page: shown as a document (a top
  // frame, an iframe) it gets a unique origin without script, and its type is never guessed anew.
  answer.headers.emplace_back("Content-Security-Policy", "sandbox");
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

bool is_recorded_file(const struct stat& info, const ScopedFile& file) {
  return S_ISREG(info.st_mode) && info.st_dev == file.device && info.st_ino == file.inode;
}

// Opens the recorded file for reading, or answers why not. The look without opening keeps a FIFO
// or a device from being opened at all; the check on the descriptor is the one that counts.
std::variant<FileDescriptor, HttpAnswer> open_recorded_file(const ScopedFile& file, std::string_view origin) {
  struct stat info {};
  if (::lstat(file.canonical_path.c_str(), &info) != 0) {
    const int code = errno;
    return status_only(code == ENOENT || code == ENOTDIR ? 404 : 403, origin);
  }
  if (!is_recorded_file(info, file)) return status_only(403, origin);
  FileDescriptor fd(
      ::open(file.canonical_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.is_open()) {
    const int code = errno;
    return status_only(code == ENOENT || code == ENOTDIR ? 404 : 403, origin);
  }
  if (::fstat(fd.get(), &info) != 0 || !is_recorded_file(info, file)) return status_only(403, origin);
  return fd;
}

HttpAnswer server_error(std::string_view text, std::string_view origin) {
  HttpAnswer answer = status_only(500, origin);
  answer.content_type = "text/plain";
  answer.body = text;
  return answer;
}

std::uint64_t piece_size(const LocalFileBody::Piece& piece) {
  if (const auto* text = std::get_if<std::string>(&piece)) return text->size();
  const ByteRange& range = std::get<ByteRange>(piece);
  return range.end - range.start + 1;
}

// Whether a copy whose shorter side is `short_side` is worth making of a picture of `stored`
// size: only when it holds at most half the picture's pixels (its shorter side no more than
// 1/sqrt(2) of the picture's). Closer to the picture's size a copy would spare the page's process
// little decoding, yet cost the shell a whole decode and a second lossy encoding of the picture.
bool copy_is_worth_making(ImageSize stored, std::uint32_t short_side) {
  const std::uint64_t picture_side = std::min(stored.width, stored.height);
  return picture_side * 1000 >= std::uint64_t{short_side} * 1415;
}

// The answer for a size hint: a display copy, or nothing when the file is answered as it is, as
// without the hint: a picture the copy would not shrink enough, or a file no copy can be made
// from (not a picture, a damaged one). A HEAD reads only the picture's header.
std::optional<LocalFileAnswer> display_copy_answer(const FileDescriptor& fd, const LocalFileTarget& target,
                                                   std::uint32_t short_side, bool with_body,
                                                   std::string_view origin) {
  // The copy reads through a descriptor of its own, so the file's own answer keeps `fd`.
  FileDescriptor own(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!own.is_open()) return std::nullopt;
  auto source = SourceFile::adopt(std::move(own), target.path);
  if (!source) return std::nullopt;
  const auto stored = probe_image_size(*source);
  if (!stored || !copy_is_worth_making(*stored, short_side)) return std::nullopt;
  HttpAnswer answer = status_only(200, origin);
  answer.content_type = "image/jpeg";
  if (!with_body) return LocalFileAnswer{std::move(answer), std::nullopt};
  auto copy = display_copy_jpeg(*source, short_side);
  if (!copy || !*copy) return std::nullopt;
  return LocalFileAnswer{std::move(answer),
                         LocalFileBody(FileDescriptor(), target.path, {std::move(**copy)})};
}

}  // namespace

std::optional<std::uint32_t> display_size_hint(std::string_view query) {
  static constexpr std::string_view kKey = "shortSide=";
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    std::string_view item = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (!item.starts_with(kKey)) continue;
    item.remove_prefix(kKey.size());
    if (item.empty() || item.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint32_t value = 0;
    if (std::from_chars(item.data(), item.data() + item.size(), value).ec == std::errc::result_out_of_range)
      return UINT32_MAX;
    if (value == 0) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

void LocalFileScope::allow(std::string_view path) {
  const std::string text(path);
  if (text.find('\0') != std::string::npos) return;
  const auto canonical = canonical_path(text);
  struct stat info {};
  if (!canonical || ::stat(canonical->c_str(), &info) != 0) return;
  const ScopedFile file{canonical->string(), info.st_dev, info.st_ino};
  files_.insert_or_assign(std::filesystem::path(text).lexically_normal().string(), file);
  files_.insert_or_assign(canonical->string(), file);
}

const ScopedFile* LocalFileScope::find(std::string_view path) const {
  const std::string text(path);
  if (text.find('\0') != std::string::npos || !std::filesystem::path(text).is_absolute()) return nullptr;
  if (const auto it = files_.find(std::filesystem::path(text).lexically_normal().string());
      it != files_.end()) {
    return &it->second;
  }
  const auto canonical = canonical_path(text);
  if (!canonical) return nullptr;
  const auto it = files_.find(canonical->string());
  return it == files_.end() ? nullptr : &it->second;
}

std::optional<std::vector<ByteRange>> parse_byte_ranges(std::string_view header, std::uint64_t length) {
  header = trim(header);
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  std::vector<ByteRange> ranges;
  bool any = false;
  while (true) {
    const std::size_t comma = header.find(',');
    const std::string_view item = trim(header.substr(0, comma));
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first = trim(item.substr(0, dash));
    const std::string_view last = trim(item.substr(dash + 1));
    any = true;
    if (first.empty()) {
      // "-N": the last N bytes.
      const auto suffix = parse_number(last);
      if (!suffix) return std::nullopt;
      if (*suffix > 0 && length > 0) {
        ranges.push_back({*suffix >= length ? 0 : length - *suffix, length - 1});
      }
    } else {
      const auto start = parse_number(first);
      if (!start) return std::nullopt;
      std::uint64_t end = length == 0 ? 0 : length - 1;
      if (!last.empty()) {
        const auto parsed = parse_number(last);
        if (!parsed || *parsed < *start) return std::nullopt;
        end = std::min(end, *parsed);
      }
      if (*start < length) ranges.push_back({*start, end});
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (!any || ranges.empty()) return std::nullopt;
  return ranges;
}

void allow_command_outputs(LocalFileScope& scope, const CommandAnswer& answer) {
  if (answer.ok && answer.produced_file) scope.allow(*answer.produced_file);
}

LocalFileBody::LocalFileBody(FileDescriptor fd, std::string path, std::vector<Piece> pieces)
    : fd_(std::move(fd)), path_(std::move(path)), pieces_(std::move(pieces)) {
  for (const Piece& piece : pieces_) size_ += piece_size(piece);
}

Outcome<std::size_t> LocalFileBody::read(char* out, std::size_t count) {
  std::size_t copied = 0;
  while (copied < count && piece_ < pieces_.size()) {
    const Piece& piece = pieces_[piece_];
    const std::uint64_t left = piece_size(piece) - done_;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, count - copied));
    if (const auto* text = std::get_if<std::string>(&piece)) {
      std::memcpy(out + copied, text->data() + done_, want);
      done_ += want;
    } else {
      auto got = fd_.read_at(std::get<ByteRange>(piece).start + done_, out + copied, want);
      if (!got) return fail(fmt::format("Could not read the local file {}: {}", path_, got.error()));
      // The length was promised in the answer's head, so a file cut short cannot be answered.
      if (*got == 0) return fail(fmt::format("The local file {} became shorter while it was read", path_));
      done_ += *got;
      copied += *got;
      if (done_ < piece_size(piece)) continue;
      ++piece_;
      done_ = 0;
      continue;
    }
    copied += want;
    if (done_ == piece_size(piece)) {
      ++piece_;
      done_ = 0;
    }
  }
  return copied;
}

std::variant<HttpAnswer, LocalFileTarget> find_local_file(const LocalFileRequest& request,
                                                          const LocalFileScope& scope,
                                                          std::string_view origin) {
  // The path after the address's own slash; anything else before it stays part of the path, so a
  // NUL there is refused like one anywhere else.
  std::string_view encoded = request.url_path;
  if (encoded.starts_with('/')) encoded.remove_prefix(1);
  std::string path = utf8_lossy(percent_decode(encoded));

  if (request.method != "GET" && request.method != "HEAD") {
    HttpAnswer answer = status_only(405, origin);
    answer.headers.emplace_back("Allow", "GET, HEAD");
    return answer;
  }
  // A NUL would end the path the system sees while the type is still read from the whole text.
  if (path.find('\0') != std::string::npos || has_parent_component(path)) return status_only(403, origin);
  const ScopedFile* file = scope.find(path);
  if (!file) return status_only(403, origin);
  return LocalFileTarget{std::move(path), *file};
}

LocalFileAnswer open_local_file(const LocalFileRequest& request, const LocalFileTarget& target,
                                std::string_view origin) {
  auto opened = open_recorded_file(target.file, origin);
  if (auto* refused = std::get_if<HttpAnswer>(&opened)) return {std::move(*refused), std::nullopt};
  FileDescriptor fd = std::get<FileDescriptor>(std::move(opened));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {server_error(os_error_text(errno), origin), std::nullopt};
  const bool with_body = request.method == "GET";
  const auto length = static_cast<std::uint64_t>(info.st_size);
  // A copy is answered whole: a server may ignore a range, and an image never asks for one.
  if (const auto short_side = display_size_hint(request.query)) {
    if (auto copy = display_copy_answer(fd, target, *short_side, with_body, origin)) return std::move(*copy);
  }

  // Refused before anything of the file is read.
  if (!request.range && length > kMaxWholeFileBytes) {
    return {local_file_failure(
                target.path,
                fmt::format("it holds {} bytes, and a file larger than {} bytes is shown only in ranges",
                            length, kMaxWholeFileBytes),
                origin),
            std::nullopt};
  }

  std::string head(kContentTypeProbeBytes, '\0');
  auto probed = fd.read_at(0, head.data(), head.size());
  if (!probed) return {server_error(probed.error(), origin), std::nullopt};
  head.resize(*probed);
  const std::string content_type = content_type_for(head, target.path);
  const auto answer_with = [&](HttpAnswer answer, std::vector<LocalFileBody::Piece> pieces) {
    if (!with_body) return LocalFileAnswer{std::move(answer), std::nullopt};
    return LocalFileAnswer{std::move(answer), LocalFileBody(std::move(fd), target.path, std::move(pieces))};
  };

  HttpAnswer answer = status_only(200, origin);
  if (!request.range) {
    answer.content_type = content_type;
    // A file no longer than the probe is not read a second time.
    if (length <= head.size()) {
      std::vector<LocalFileBody::Piece> pieces;
      if (!head.empty()) pieces.emplace_back(std::move(head));
      return answer_with(std::move(answer), std::move(pieces));
    }
    return answer_with(std::move(answer), {ByteRange{0, length - 1}});
  }

  answer.headers.emplace_back("Accept-Ranges", "bytes");
  answer.headers.emplace_back("Access-Control-Expose-Headers", "content-range");
  const std::string total = std::to_string(length);
  const auto ranges = parse_byte_ranges(*request.range, length);
  if (!ranges) {
    answer.status = 416;
    answer.headers.emplace_back("Content-Range", "bytes */" + total);
    return {std::move(answer), std::nullopt};
  }

  answer.status = 206;
  if (ranges->size() == 1) {
    ByteRange range = ranges->front();
    range.end = std::min(range.end, range.start + kMaxRangeBytes - 1);
    answer.content_type = content_type;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                                     std::to_string(range.end) + "/" + total);
    return answer_with(std::move(answer), {range});
  }

  const std::string boundary = random_boundary();
  answer.content_type = "multipart/byteranges; boundary=" + boundary;
  // The whole body, part headers included, carries at most kMaxRangeBytes like one range: a header
  // that repeats "0-", or lists thousands of one-byte ranges, would otherwise make one answer as
  // large as the memory. Each part is cut to what is left; parts past the limit are left out.
  std::string closing = "\r\n--" + boundary + "--\r\n";
  std::uint64_t budget = kMaxRangeBytes - closing.size();
  std::vector<LocalFileBody::Piece> pieces;
  for (ByteRange range : *ranges) {
    const std::string lead = "\r\n--" + boundary + "\r\nContent-Type: " + content_type +
                             "\r\nContent-Range: bytes " + std::to_string(range.start) + "-";
    const std::string rest = "/" + total + "\r\n\r\n";
    const std::size_t framing = lead.size() + 20 + rest.size();  // 20: the digits of any end
    if (budget <= framing) break;
    range.end = std::min(range.end, range.start + (budget - framing) - 1);
    std::string part_head = lead + std::to_string(range.end) + rest;
    budget -= part_head.size() + (range.end - range.start + 1);
    pieces.emplace_back(std::move(part_head));
    pieces.emplace_back(range);
  }
  pieces.emplace_back(std::move(closing));
  return answer_with(std::move(answer), std::move(pieces));
}

std::uint64_t display_copy_memory(const LocalFileTarget& target, std::uint32_t short_side) {
  const DecodeMemory decode = estimate_decode_memory(target.file.canonical_path);
  if (!decode.size || !copy_is_worth_making(*decode.size, short_side)) return 0;
  return decode.bytes + display_copy_bytes(display_copy_size(*decode.size, short_side));
}

HttpAnswer local_file_failure(std::string_view path, std::string_view reason, std::string_view origin) {
  return server_error(fmt::format("Could not show the local file {}: {}", path, reason), origin);
}

}  // namespace zarvo
