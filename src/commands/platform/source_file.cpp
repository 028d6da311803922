/*
 * Opens a source by path or adopts a descriptor, takes its size from fstat on that same
 * descriptor, and bounds every later read by that size.
 */
#include "commands/platform/source_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "commands/platform/os_error.hpp"

namespace zarvo {

Outcome<SourceFile> SourceFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, which the type check in adopt
  // then refuses; O_CLOEXEC closes the descriptor in programs the process executes.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.is_open()) return fail(os_error_text(errno));
  return adopt(std::move(fd), path);
}

Outcome<SourceFile> SourceFile::adopt(FileDescriptor fd, std::filesystem::path path) {
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("Not a regular file");
  SourceFile file(std::move(fd), std::move(path));
  // A regular file's st_size is never negative, so the cast keeps its value.
  file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), size_(std::exchange(other.size_, 0)) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

int SourceFile::release() {
  // The size is cleared so that reads on the emptied object return 0 at once.
  size_ = 0;
  return fd_.release();
}

std::string SourceFile::descriptor_path() const { return fmt::format("/proc/self/fd/{}", fd_.get()); }

Outcome<std::size_t> SourceFile::read_at(std::uint64_t offset, void* out, std::size_t count) const {
  // An offset at or past the opened size reads nothing; otherwise the count is clipped, so size
  // 100, offset 90 and count 64 ask for 10 bytes.
  if (offset >= size_) return std::size_t{0};
  // A file that shrank since it was opened reads short.
  return fd_.read_at(offset, out, static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset)));
}

}  // namespace zarvo
