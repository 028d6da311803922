#include "commands/platform/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "commands/platform/file_descriptor.hpp"
#include "commands/platform/os_error.hpp"
#include "commands/text/path_text.hpp"

namespace zarvo {
namespace {

// Another write of the same target holding the temporary name is waited for this long.
constexpr auto kBusyWait = std::chrono::seconds(10);
constexpr auto kBusyStep = std::chrono::milliseconds(5);

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

std::string temporary_leaf(std::string_view name) { return fmt::format(".{:016x}.zarvo-tmp", fnv1a(name)); }

std::string folder_of(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

enum class Claim { removed, busy, failed };

// Removes a file left at the temporary name by a write that ended without its rename: one nobody
// holds locked. A write in progress holds it locked; a file that is not ours is left alone.
Claim remove_if_left_over(int folder, const std::string& temporary) {
  const FileDescriptor file(
      openat(folder, temporary.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return errno == ENOENT ? Claim::removed : Claim::failed;
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Claim::busy : Claim::failed;
  struct stat held {
  }, named{};
  if (fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) return Claim::failed;
  // Unless the name was taken by another file between our open and our lock.
  if (fstatat(folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
      named.st_dev == held.st_dev && unlinkat(folder, temporary.c_str(), 0) != 0 && errno != ENOENT)
    return Claim::failed;
  return Claim::removed;
}

// Runs `attempt` (which returns 0 or an errno) until it does not fail with EEXIST, clearing what a
// killed write left at the temporary name in between; a write in progress is waited for.
int with_temporary_name(int folder, const std::string& temporary, const auto& attempt) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
  for (;;) {
    const int error = attempt();
    if (error != EEXIST) return error;
    switch (remove_if_left_over(folder, temporary)) {
      case Claim::removed:
        break;
      case Claim::failed:
        return EEXIST;
      case Claim::busy:
        if (std::chrono::steady_clock::now() > deadline) return EBUSY;
        std::this_thread::sleep_for(kBusyStep);
        break;
    }
  }
}

// The data's descriptor: unnamed where the file system has O_TMPFILE, else at `temporary`.
// 0666 lets the umask decide a new file's permissions, as for a file created in place.
Outcome<std::pair<int, bool>> open_data_file(int folder, const std::string& temporary) {
  const int unnamed = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) return std::pair{unnamed, false};
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(os_error_text(errno));
  int fd = -1;
  const int error = with_temporary_name(folder, temporary, [&] {
    fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd >= 0 ? 0 : errno;
  });
  if (error != 0) return fail(os_error_text(error));
  return std::pair{fd, true};
}

// The regular file the write replaces, or none (a new output, or something the rename reports).
// A link at the name is refused, and so is an earlier file the user may not write. The name is
// looked at itself, never followed.
Outcome<std::optional<struct stat>> earlier_output(int folder, const std::string& name) {
  struct stat earlier {};
  if (fstatat(folder, name.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    return fail(os_error_text(errno));
  }
  if (S_ISLNK(earlier.st_mode)) return fail(std::string(kOutputIsALink));
  if (!S_ISREG(earlier.st_mode)) return std::optional<struct stat>();
  if (faccessat(folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return fail(os_error_text(errno));
  return std::optional<struct stat>(earlier);
}

// Gives the new file the earlier one's permission bits and, where allowed, its owner.
Status adopt_earlier_file(const struct stat& earlier, int fd) {
  if (fchmod(fd, earlier.st_mode & 07777) != 0) return fail(os_error_text(errno));
  // Only a privileged user can keep another owner, and only a member the group; failing either
  // leaves the file the writer's, as a file created in place would be.
  if (fchown(fd, earlier.st_uid, earlier.st_gid) != 0)
    static_cast<void>(fchown(fd, static_cast<uid_t>(-1), earlier.st_gid));
  return success();
}

}  // namespace

std::filesystem::path temporary_name_for(const std::filesystem::path& target) {
  return target.parent_path() / temporary_leaf(target.filename().native());
}

Outcome<AtomicFile> AtomicFile::create(const std::filesystem::path& target) {
  // The folder is followed here, once; the names inside it never are.
  FileDescriptor folder(open(folder_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return fail(os_error_text(errno));
  std::string name = target.filename().native();
  auto earlier = earlier_output(folder.get(), name);
  if (!earlier) return earlier.failure();
  std::string temporary = temporary_leaf(name);
  auto opened = open_data_file(folder.get(), temporary);
  if (!opened) return opened.failure();
  FileDescriptor fd(opened->first);
  const bool named = opened->second;
  const auto discard = [&] {
    if (named) unlinkat(folder.get(), temporary.c_str(), 0);
  };
  // Held until the descriptor closes, after the rename: the mark of a write in progress.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    discard();
    return fail(os_error_text(error));
  }
  if (*earlier)
    if (auto adopted = adopt_earlier_file(**earlier, fd.get()); !adopted) {
      discard();
      return adopted.failure();
    }
  std::FILE* stream = fdopen(fd.get(), "wb");
  if (stream == nullptr) {
    const int error = errno;
    discard();
    return fail(os_error_text(error));
  }
  fd.release();
  return AtomicFile(std::move(folder), std::move(name), std::move(temporary), stream, named);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      stream_(std::exchange(other.stream_, nullptr)),
      named_(std::exchange(other.named_, false)) {}

AtomicFile::~AtomicFile() {
  discard_temporary();
  if (stream_ != nullptr) std::fclose(stream_);
}

void AtomicFile::discard_temporary() {
  if (named_) unlinkat(folder_.get(), temporary_.c_str(), 0);
  named_ = false;
}

Status AtomicFile::commit() {
  auto committed = commit_if([] { return true; });
  if (!committed) return committed.failure();
  return success();
}

Outcome<bool> AtomicFile::commit_if(const std::function<bool()>& still_current) {
  std::FILE* stream = std::exchange(stream_, nullptr);
  const auto close_with = [&](int error) {
    discard_temporary();
    std::fclose(stream);
    return fail(os_error_text(error));
  };
  // The data reaches the disk before the rename does, so a crash right after the rename leaves
  // the new content or the old one, never an empty file under the target's name.
  if (std::fflush(stream) != 0 || fdatasync(fileno(stream)) != 0) return close_with(errno);
  const int folder = folder_.get();
  if (!named_) {
    const std::string self = fmt::format("/proc/self/fd/{}", fileno(stream));
    const int error = with_temporary_name(folder, temporary_, [&] {
      return linkat(AT_FDCWD, self.c_str(), folder, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
    if (error != 0) return close_with(error);
    named_ = true;
  }
  if (!still_current()) {
    discard_temporary();
    std::fclose(stream);
    return false;
  }
  // The rename replaces whatever has the name now, a link planted since included, and follows
  // nothing.
  if (renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) return close_with(errno);
  named_ = false;
  if (std::fclose(stream) != 0) return fail(os_error_text(errno));
  return true;
}

Outcome<std::uint64_t> AtomicFile::size_in_place() const {
  struct stat info {};
  if (fstatat(folder_.get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(os_error_text(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

Outcome<std::uint64_t> write_output(const std::filesystem::path& target, std::string_view bytes,
                                    const OutputSentences& sentences) {
  auto written = write_output_if(target, bytes, sentences, [] { return true; });
  if (!written) return written.failure();
  return **written;
}

Outcome<std::optional<std::uint64_t>> write_output_if(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      const OutputSentences& sentences,
                                                      const std::function<bool()>& still_current) {
  const auto failed = [&](std::string_view sentence, std::string_view reason) {
    return fail(fmt::format("{} {}: {}", sentence, display_path(target), reason));
  };
  auto file = AtomicFile::create(target);
  if (!file) return failed(sentences.creating, file.error());
  if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file->stream()) != bytes.size()) ||
      std::fflush(file->stream()) != 0)
    return failed(sentences.writing, os_error_text(errno));
  // What can still fail is putting the file in place under its name, which is its creation.
  auto committed = file->commit_if(still_current);
  if (!committed) return failed(sentences.creating, committed.error());
  if (!*committed) return std::optional<std::uint64_t>();
  auto size = file->size_in_place();
  if (!size) return failed(sentences.inspecting, size.error());
  return std::optional<std::uint64_t>(*size);
}

}  // namespace zarvo
