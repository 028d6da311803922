/*
 * Builds the failure texts for damaged formats and exceeded memory, and opens files as stdio
 * streams. The two limit checks and reserve_buffer share memory_exceeded, so every refusal reads
 * "Memory limit exceeded: ... needs N MiB, more than ...".
 */
#include "commands/image/reader_support.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "commands/platform/os_error.hpp"
#include "commands/platform/source_file.hpp"

namespace zarvo {

Outcome<FilePtr> open_for_reading(const std::filesystem::path& path) {
  auto source = SourceFile::open(path);
  if (!source) return source.failure();
  // fdopen takes over the descriptor only when it succeeds; until release is called, source still
  // holds it.
  std::FILE* file = fdopen(source->descriptor(), "rb");
  if (file == nullptr) return fail(os_error_text(errno));
  source->release();  // the stream closes it now
  return FilePtr(file);
}

Failure format_error(std::string_view format, std::string_view detail) {
  return fail(fmt::format("Format error decoding {}: {}", format, detail));
}

namespace {

Failure memory_exceeded(std::string_view what, unsigned __int128 bytes, std::string_view beyond) {
  constexpr unsigned __int128 mebibyte = 1 << 20;
  // The size is rounded up to whole MiB: 1 byte gives 1, and 1048577 bytes give 2. A count beyond
  // 64 bits is printed as UINT64_MAX.
  const unsigned __int128 needed = (bytes + mebibyte - 1) / mebibyte;
  return fail(fmt::format("Memory limit exceeded: {} needs {} MiB, more than {}", what,
                          needed > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(needed), beyond));
}

}  // namespace

Status check_buffer_limit(std::string_view what, unsigned __int128 bytes) {
  if (bytes <= kDecodeMemoryLimit) return success();
  return memory_exceeded(what, bytes, fmt::format("the {} MiB limit", kDecodeMemoryLimit >> 20));
}

Outcome<LargeBuffer> reserve_buffer(std::string_view what, std::uint64_t bytes) {
  LargeBuffer buffer(static_cast<std::size_t>(bytes));
  // The buffer comes back empty when the system refuses the mapping, and that is reported as the
  // limit of what the system could provide.
  if (buffer.empty()) return memory_exceeded(what, bytes, "the system could provide");
  return buffer;
}

Status check_memory_limit(const PixelLayout& layout, unsigned __int128 decoder_bytes) {
  // Computed wide: a hostile header can claim sides whose product overflows 64 bits.
  return check_buffer_limit(
      "the decoded picture",
      static_cast<unsigned __int128>(layout.width) * layout.height * layout.pixel_bytes() + decoder_bytes);
}

}  // namespace zarvo
