#pragma once
// Shared by the format readers and the commands that hold pictures: the description texts, the
// picture limit and file handles. Knows no reader, so the readers link without the rest.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "commands/image/image_reader.hpp"
#include "commands/image/large_buffer.hpp"

namespace zarvo {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The file opened for reading, non-blocking and checked on its descriptor to be a regular file
// (see SourceFile), or the error text.
Outcome<FilePtr> open_for_reading(const std::filesystem::path& path);

// "Format error decoding Png: {detail}": damaged content, or content that does not match the extension.
Failure format_error(std::string_view format, std::string_view detail);

// Refuses a buffer of `bytes` beyond kDecodeMemoryLimit with a sentence naming `what` and the limit:
// "Memory limit exceeded: the decoded picture needs 1024 MiB, more than the 512 MiB limit".
Status check_buffer_limit(std::string_view what, unsigned __int128 bytes);

// Maps `bytes` for `what`, or says that the system refused them in the limit's words: "Memory
// limit exceeded: the decoded picture needs 24 MiB, more than the system could provide".
Outcome<LargeBuffer> reserve_buffer(std::string_view what, std::uint64_t bytes);

// Refuses a picture whose decoded frame and the decoder's own whole-picture buffers
// (`decoder_bytes`) would together exceed kDecodeMemoryLimit.
Status check_memory_limit(const PixelLayout& layout, unsigned __int128 decoder_bytes = 0);

}  // namespace zarvo
