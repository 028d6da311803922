#include "shell/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <variant>

#include "commands/platform/canonical_path.hpp"
#include "commands/platform/file_descriptor.hpp"
#include "commands/platform/os_error.hpp"
#include "shell/content_type.hpp"
#include "shell/url_text.hpp"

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

// Reads up to `count` bytes at `offset`; fewer only at the end of the file. Errno on failure.
std::optional<std::string> read_at(int fd, std::uint64_t offset, std::size_t count, int& error) {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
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

HttpAnswer server_error(int code, std::string_view origin) {
  HttpAnswer answer = status_only(500, origin);
  answer.content_type = "text/plain";
  answer.body = os_error_text(code);
  return answer;
}

}  // namespace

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

namespace {

HttpAnswer answer_local_file(const LocalFileRequest& request, const LocalFileScope& scope,
                             std::string_view origin) {
  // The path after the address's own slash; anything else before it stays part of the path, so a
  // NUL there is refused like one anywhere else.
  std::string_view encoded = request.url_path;
  if (encoded.starts_with('/')) encoded.remove_prefix(1);
  const std::string path = utf8_lossy(percent_decode(encoded));

  if (request.method != "GET" && request.method != "HEAD") {
    HttpAnswer answer = status_only(405, origin);
    answer.headers.emplace_back("Allow", "GET, HEAD");
    return answer;
  }
  // A NUL would end the path the system sees while the type is still read from the whole text.
  if (path.find('\0') != std::string::npos || has_parent_component(path)) return status_only(403, origin);
  const ScopedFile* file = scope.find(path);
  if (!file) return status_only(403, origin);

  auto opened = open_recorded_file(*file, origin);
  if (auto* refused = std::get_if<HttpAnswer>(&opened)) return std::move(*refused);
  const FileDescriptor fd = std::get<FileDescriptor>(std::move(opened));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return server_error(errno, origin);
  const bool with_body = request.method == "GET";
  const auto length = static_cast<std::uint64_t>(info.st_size);

  int code = 0;
  auto head = read_at(fd.get(), 0, kContentTypeProbeBytes, code);
  if (!head) return server_error(code, origin);
  const std::string content_type = content_type_for(*head, path);

  HttpAnswer answer = status_only(200, origin);
  if (!request.range) {
    answer.content_type = content_type;
    if (!with_body) return answer;
    if (length <= head->size()) {
      answer.body = std::move(*head);
      return answer;
    }
    auto whole = read_at(fd.get(), 0, static_cast<std::size_t>(length), code);
    if (!whole) return server_error(code, origin);
    answer.body = std::move(*whole);
    return answer;
  }

  answer.headers.emplace_back("Accept-Ranges", "bytes");
  answer.headers.emplace_back("Access-Control-Expose-Headers", "content-range");
  const std::string total = std::to_string(length);
  const auto ranges = parse_byte_ranges(*request.range, length);
  if (!ranges) {
    answer.status = 416;
    answer.headers.emplace_back("Content-Range", "bytes */" + total);
    return answer;
  }

  // Every range is cut to kMaxRangeBytes before it is read, so a request bounds the memory used.
  const auto read_range = [&](const ByteRange& range) {
    return read_at(fd.get(), range.start, static_cast<std::size_t>(range.end - range.start + 1), code);
  };

  answer.status = 206;
  if (ranges->size() == 1) {
    ByteRange range = ranges->front();
    range.end = std::min(range.end, range.start + kMaxRangeBytes - 1);
    auto bytes = read_range(range);
    if (!bytes) return server_error(code, origin);
    answer.content_type = content_type;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                                     std::to_string(range.end) + "/" + total);
    answer.body = std::move(*bytes);
    return answer;
  }

  const std::string boundary = random_boundary();
  answer.content_type = "multipart/byteranges; boundary=" + boundary;
  // The whole body, part headers included, carries at most kMaxRangeBytes like one range: a header
  // that repeats "0-", or lists thousands of one-byte ranges, would otherwise make one answer as
  // large as the memory. Each part is cut to what is left; parts past the limit are left out.
  const std::string closing = "\r\n--" + boundary + "--\r\n";
  std::uint64_t budget = kMaxRangeBytes - closing.size();
  for (ByteRange range : *ranges) {
    const std::string lead = "\r\n--" + boundary + "\r\nContent-Type: " + content_type +
                             "\r\nContent-Range: bytes " + std::to_string(range.start) + "-";
    const std::string rest = "/" + total + "\r\n\r\n";
    const std::size_t framing = lead.size() + 20 + rest.size();  // 20: the digits of any end
    if (budget <= framing) break;
    range.end = std::min(range.end, range.start + (budget - framing) - 1);
    auto bytes = read_range(range);
    if (!bytes) return server_error(code, origin);
    const std::string part = lead + std::to_string(range.end) + rest + *bytes;
    budget -= part.size();
    answer.body += part;
  }
  answer.body += closing;
  return answer;
}

}  // namespace

HttpAnswer serve_local_file(const LocalFileRequest& request, const LocalFileScope& scope,
                            std::string_view origin) {
  HttpAnswer answer = answer_local_file(request, scope, origin);
  if (request.method == "HEAD") answer.body.clear();
  return answer;
}

}  // namespace zarvo
