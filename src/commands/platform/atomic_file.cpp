#include "commands/platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "commands/source_path.hpp"

namespace zarvo {
namespace {

std::filesystem::path temporary_name_for(const std::filesystem::path& target) {
  std::uint64_t random = 0;
  if (getrandom(&random, sizeof random, 0) != sizeof random) random = static_cast<std::uint64_t>(getpid());
  // Hidden, and named after the target, so a leftover from a crash is easy to recognise.
  return target.parent_path() / fmt::format(".{}.{:016x}.tmp", target.filename().string(), random);
}

}  // namespace

Outcome<AtomicFile> AtomicFile::create(const std::filesystem::path& target) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path temporary = temporary_name_for(target);
    // 0666 lets the umask decide the final permissions, as for a file created in place.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
      const int error = errno;
      close(fd);
      unlink(temporary.c_str());
      return fail(os_error_text(error));
    }
    return AtomicFile(target, std::move(temporary), stream);
  }
  return fail(os_error_text(EEXIST));
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), stream_(other.stream_) {
  other.stream_ = nullptr;
  other.temporary_.clear();
}

AtomicFile::~AtomicFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

Status AtomicFile::commit() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  // The data reaches the disk before the rename does, so a crash right after the rename leaves
  // the new content or the old one, never an empty file under the target's name.
  const bool flushed = std::fflush(stream) == 0 && fdatasync(fileno(stream)) == 0;
  int error = errno;
  const bool closed = std::fclose(stream) == 0;
  if (flushed && !closed) error = errno;
  if (!flushed || !closed) return fail(os_error_text(error));
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(os_error_text(errno));
  temporary_.clear();
  return success();
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  auto file = AtomicFile::create(target);
  if (!file) return file.failure();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file->stream()) != bytes.size())
    return fail(os_error_text(errno));
  return file->commit();
}

}  // namespace zarvo
