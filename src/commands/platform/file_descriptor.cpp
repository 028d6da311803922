/*
 * Implements the descriptor owner's moves, closing and handover, and a positioned read that loops
 * until the count is met or the file ends.
 */
#include "commands/platform/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "commands/platform/os_error.hpp"

namespace zarvo {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor this object held is closed before it takes the other's, so moving into an
    // open owner leaks nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::release() { return std::exchange(fd_, -1); }

Outcome<std::size_t> FileDescriptor::read_at(std::uint64_t offset, void* out, std::size_t count) const {
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so each pass asks for the rest at the matching
  // offset: 10 asked and 6 got leads to 4 asked at offset + 6.
  while (done < count) {
    const ssize_t got =
        ::pread(fd_, static_cast<std::uint8_t*>(out) + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // Zero bytes means end of file, and the count so far is returned short.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace zarvo
