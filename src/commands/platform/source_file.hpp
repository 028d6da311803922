#pragma once
// A command's source opened once: non-blocking (a FIFO put in its place cannot stall the open),
// checked on the descriptor to be a regular file, and read only through that descriptor, so a
// path swapped after the check can neither hang nor redirect the reading.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "commands/outcome.hpp"
#include "commands/platform/file_descriptor.hpp"

namespace zarvo {

class SourceFile {
 public:
  // The error text is the system's, or "Not a regular file" for anything else the path names now.
  static Outcome<SourceFile> open(const std::filesystem::path& path);
  // Takes over a descriptor its caller opened; `path` names it (its extension, messages). The
  // same check as `open`, on the descriptor.
  static Outcome<SourceFile> adopt(FileDescriptor fd, std::filesystem::path path);

  SourceFile() = default;  // no file yet
  SourceFile(SourceFile&& other) noexcept;
  SourceFile& operator=(SourceFile&& other) noexcept;

  int descriptor() const { return fd_.get(); }
  // The path it was opened by, for its extension and for messages.
  const std::filesystem::path& path() const { return path_; }
  // The size when the file was opened; readers never go past it, so a growing file reads as it was.
  std::uint64_t size() const { return size_; }
  // A path naming this descriptor, for libraries that open files only by name (Exiv2, the
  // decoders): opening it gives the very file that was checked, with a read position of its own.
  std::string descriptor_path() const;

  // Hands the descriptor over (to a FILE stream, say); the object is then empty.
  int release();

  // Reads up to `count` bytes at `offset`, fewer only at the opened size; the error text is the system's.
  Outcome<std::size_t> read_at(std::uint64_t offset, void* out, std::size_t count) const;

 private:
  SourceFile(FileDescriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  FileDescriptor fd_;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

}  // namespace zarvo
