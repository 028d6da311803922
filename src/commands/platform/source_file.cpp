#include "commands/platform/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "commands/source_path.hpp"

namespace zarvo {

Outcome<SourceFile> SourceFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(os_error_text(errno));
  SourceFile file(fd, path);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("Not a regular file");
  file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(std::exchange(other.size_, 0)) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

int SourceFile::release() {
  size_ = 0;
  return std::exchange(fd_, -1);
}

std::string SourceFile::descriptor_path() const { return fmt::format("/proc/self/fd/{}", fd_); }

Outcome<std::size_t> SourceFile::read_at(std::uint64_t offset, void* out, std::size_t count) const {
  if (offset >= size_) return std::size_t{0};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_, static_cast<std::uint8_t*>(out) + done, count - done,
                                static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (got == 0) break;  // the file shrank since it was opened
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace zarvo
