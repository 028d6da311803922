#pragma once
// A command's source opened once: non-blocking (a FIFO put in its place cannot stall the open),
// checked on the descriptor to be a regular file, and read only through that descriptor, so a
// path swapped after the check can neither hang nor redirect the reading.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/outcome.hpp"

namespace zarvo {

class SourceFile {
 public:
  // The error text is the system's, or "Not a regular file" for anything else the path names now.
  static Outcome<SourceFile> open(const std::filesystem::path& path);

  SourceFile() = default;  // no file yet
  SourceFile(SourceFile&& other) noexcept;
  SourceFile& operator=(SourceFile&& other) noexcept;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile();

  int descriptor() const { return fd_; }
  // The size when the file was opened; readers never go past it, so a growing file reads as it was.
  std::uint64_t size() const { return size_; }
  // A path naming this descriptor, for libraries that open files only by name (Exiv2).
  std::string descriptor_path() const;

  // Reads up to `count` bytes at `offset`, fewer only at the opened size; the error text is the system's.
  Outcome<std::size_t> read_at(std::uint64_t offset, void* out, std::size_t count) const;

 private:
  SourceFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace zarvo
