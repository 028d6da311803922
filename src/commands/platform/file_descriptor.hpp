#pragma once
// The owner of one open file descriptor: it closes it once, when it goes, unless handed over.

#include <cstddef>
#include <cstdint>

#include "commands/outcome.hpp"

namespace zarvo {

class FileDescriptor {
 public:
  FileDescriptor() = default;  // owns nothing
  // Takes `fd` over; a negative value (a failed open) owns nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  bool is_open() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Hands the descriptor over (to a FILE stream, say); this object then owns nothing.
  int release();

  // Reads up to `count` bytes at `offset`, fewer only at the end of the file; an interrupted read
  // is resumed. The error text is the system's.
  Outcome<std::size_t> read_at(std::uint64_t offset, void* out, std::size_t count) const;

 private:
  int fd_ = -1;
};

}  // namespace zarvo
