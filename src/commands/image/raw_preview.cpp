/*
 * Finds the largest embedded JPEG preview of a camera raw file. For a Fujifilm RAF, it first
 * refuses the file when its header declares a preview above the decode memory limit. The path
 * overload opens the file and rewords a non-regular file as a camera raw format error before
 * calling the SourceFile overload.
 */
#include "commands/image/raw_preview.hpp"

#include <algorithm>
#include <cstring>

#include "commands/image/reader_support.hpp"
#include "commands/metadata/embedded_preview.hpp"
#include "commands/platform/source_file.hpp"

namespace zarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fujifilm's header names its JPEG by offset and length, which Exiv2 reads while reading the metadata.
Status check_raf_header(const SourceFile& source) {
  std::uint8_t head[92];
  auto got = source.read_at(0, head, sizeof head);
  // A short read or a different signature is not an error: the file is searched like any other raw
  // file.
  if (!got || *got < sizeof head || std::memcmp(head, "FUJIFILMCCD-RAW ", 16) != 0) return success();
  // Header bytes 88 to 91 hold the preview length, most significant byte first.
  const std::uint64_t length = (std::uint32_t{head[88]} << 24) | (std::uint32_t{head[89]} << 16) |
                               (std::uint32_t{head[90]} << 8) | head[91];
  // A length that exceeds the file's own size is not refused here.
  if (length > kDecodeMemoryLimit && length <= source.size())
    return check_buffer_limit("the embedded preview", length);
  return success();
}

}  // namespace

Outcome<Bytes> read_raw_preview(const SourceFile& source) {
  if (auto status = check_raf_header(source); !status) return status.failure();
  return largest_embedded_jpeg(source);
}

Outcome<Bytes> read_raw_preview(const std::filesystem::path& canonical) {
  auto source = SourceFile::open(canonical);
  if (!source)
    return source.error() == "Not a regular file" ? camera_raw_format_error("not a regular file")
                                                  : source.failure();
  return read_raw_preview(*source);
}

}  // namespace zarvo
