/*
 * Finds a source's picture format from the extension of its path, looked up in lower case in the
 * table of formats, and opens that format's reader on the source. Each entry point either returns
 * that lookup's failure message or the reader's own. The path overloads open a SourceFile first
 * and forward to the source forms. The size probe refuses formats not sized by a header, then
 * opens the reader with false and 0 in place of open_image_reduced's true and short side.
 */
#include "commands/image/decode.hpp"

#include <fmt/format.h>

#include <utility>

#include "commands/image/format_readers.hpp"
#include "commands/image/picture_formats.hpp"
#include "commands/platform/source_file.hpp"
#include "commands/text/path_text.hpp"
#include "commands/text/utf8.hpp"

namespace zarvo {
namespace {

// The decoder is chosen by the extension of the path the source was opened by, and reads the
// source through its descriptor.
Outcome<const PictureFormat*> format_of(const SourceFile& source) {
  const std::optional<std::string> extension = path_extension(source.path());
  // A path without an extension fails before any table lookup.
  if (!extension) return fail("The image format could not be determined");
  const std::string lower = lower_extension(source.path());
  if (const PictureFormat* format = find_picture_format(lower)) return format;
  // A format the table names but cannot decode gets its name in the message instead of the
  // unrecognized-extension text.
  if (const auto unreadable = unreadable_format_name(lower))
    return fail(fmt::format("The image format {} is not supported", *unreadable));
  return fail(
      fmt::format("The file extension .{} was not recognized as an image format", utf8_lossy(*extension)));
}

}  // namespace

Outcome<ImageReaderPtr> open_image_reduced(const SourceFile& source, std::uint32_t short_side) {
  auto format = format_of(source);
  if (!format) return format.failure();
  // open_image passes 0 here, which decodes a JPEG at its stored size.
  return (*format)->open(source, true, short_side);
}

Outcome<ImageReaderPtr> open_image(const SourceFile& source) { return open_image_reduced(source, 0); }

Outcome<ImageReaderPtr> open_image(const std::filesystem::path& canonical) {
  auto source = SourceFile::open(canonical);
  if (!source) return source.failure();
  return open_image(*source);
}

Outcome<ImageReaderPtr> open_jpeg_bytes(std::vector<std::uint8_t> bytes) {
  // No short side is passed, so the default of 0 applies and the preview is never reduced.
  return open_jpeg_memory(std::move(bytes), true);
}

Outcome<ImageSize> probe_image_size(const SourceFile& source) {
  auto format = format_of(source);
  if (!format) return format.failure();
  if (!(*format)->sized_by_header)
    return fail(fmt::format("The size of a {} file is not read from a header", (*format)->name));
  auto reader = (*format)->open(source, false, 0);
  if (!reader) return reader.failure();
  return ImageSize{(*reader)->layout().width, (*reader)->layout().height};
}

Outcome<ImageSize> probe_image_size(const std::filesystem::path& canonical) {
  auto source = SourceFile::open(canonical);
  if (!source) return source.failure();
  return probe_image_size(*source);
}

}  // namespace zarvo
