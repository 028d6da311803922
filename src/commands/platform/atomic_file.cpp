#include "commands/platform/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

#include "commands/platform/file_descriptor.hpp"
#include "commands/platform/os_error.hpp"
#include "commands/text/path_text.hpp"

namespace zarvo {
namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// Another write of the same target holding the temporary name is waited for this long.
constexpr auto kBusyWait = std::chrono::seconds(10);
constexpr auto kBusyStep = std::chrono::milliseconds(5);

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

// The file a write of `target` replaces: the end of its chain of symlinks.
std::filesystem::path final_target(const std::filesystem::path& target) {
  std::filesystem::path current = target;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(current, error)) return current;
    std::filesystem::path next = std::filesystem::read_symlink(current, error);
    if (error) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

std::string folder_of(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

enum class Claim { removed, busy, failed };

// Removes a file left at the temporary name by a write that ended without its rename: one nobody
// holds locked. A write in progress holds it locked; a file that is not ours is left alone.
Claim remove_if_left_over(const std::filesystem::path& temporary) {
  const FileDescriptor file(
      open(temporary.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return errno == ENOENT ? Claim::removed : Claim::failed;
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Claim::busy : Claim::failed;
  struct stat held {
  }, named{};
  if (fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) return Claim::failed;
  // Unless the name was taken by another file between our open and our lock.
  if (lstat(temporary.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
      unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return Claim::failed;
  return Claim::removed;
}

// Runs `attempt` (which returns 0 or an errno) until it does not fail with EEXIST, clearing what a
// killed write left at the temporary name in between; a write in progress is waited for.
int with_temporary_name(const std::filesystem::path& temporary, const auto& attempt) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
  for (;;) {
    const int error = attempt();
    if (error != EEXIST) return error;
    switch (remove_if_left_over(temporary)) {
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
Outcome<std::pair<int, bool>> open_data_file(const std::filesystem::path& temporary) {
  const int unnamed = open(folder_of(temporary).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) return std::pair{unnamed, false};
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(os_error_text(errno));
  int fd = -1;
  const int error = with_temporary_name(temporary, [&] {
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd >= 0 ? 0 : errno;
  });
  if (error != 0) return fail(os_error_text(error));
  return std::pair{fd, true};
}

// Gives the new file the earlier one's permission bits and, where allowed, its owner; refuses an
// earlier file the user may not write.
Status adopt_earlier_file(const std::filesystem::path& target, int fd) {
  struct stat earlier {};
  if (stat(target.c_str(), &earlier) != 0) return success();  // a new output
  if (!S_ISREG(earlier.st_mode)) return success();            // the rename reports what it is
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(os_error_text(errno));
  if (fchmod(fd, earlier.st_mode & 07777) != 0) return fail(os_error_text(errno));
  // Only a privileged user can keep another owner, and only a member the group; failing either
  // leaves the file the writer's, as a file created in place would be.
  if (fchown(fd, earlier.st_uid, earlier.st_gid) != 0)
    static_cast<void>(fchown(fd, static_cast<uid_t>(-1), earlier.st_gid));
  return success();
}

}  // namespace

std::filesystem::path temporary_name_for(const std::filesystem::path& target) {
  return target.parent_path() / fmt::format(".{:016x}.zarvo-tmp", fnv1a(target.filename().native()));
}

Outcome<AtomicFile> AtomicFile::create(const std::filesystem::path& requested) {
  std::filesystem::path target = final_target(requested);
  std::filesystem::path temporary = temporary_name_for(target);
  auto opened = open_data_file(temporary);
  if (!opened) return opened.failure();
  FileDescriptor fd(opened->first);
  const bool named = opened->second;
  const auto discard = [&] {
    if (named) unlink(temporary.c_str());
  };
  // Held until the descriptor closes, after the rename: the mark of a write in progress.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    discard();
    return fail(os_error_text(error));
  }
  if (auto adopted = adopt_earlier_file(target, fd.get()); !adopted) {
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
  return AtomicFile(std::move(target), std::move(temporary), stream, named);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      stream_(std::exchange(other.stream_, nullptr)),
      named_(std::exchange(other.named_, false)) {}

AtomicFile::~AtomicFile() {
  if (named_) unlink(temporary_.c_str());
  if (stream_ != nullptr) std::fclose(stream_);
}

Status AtomicFile::commit() {
  auto committed = commit_if([] { return true; });
  if (!committed) return committed.failure();
  return success();
}

Outcome<bool> AtomicFile::commit_if(const std::function<bool()>& still_current) {
  std::FILE* stream = std::exchange(stream_, nullptr);
  const auto close_with = [&](int error) {
    if (named_) unlink(temporary_.c_str());
    named_ = false;
    std::fclose(stream);
    return fail(os_error_text(error));
  };
  // The data reaches the disk before the rename does, so a crash right after the rename leaves
  // the new content or the old one, never an empty file under the target's name.
  if (std::fflush(stream) != 0 || fdatasync(fileno(stream)) != 0) return close_with(errno);
  if (!named_) {
    const std::string self = fmt::format("/proc/self/fd/{}", fileno(stream));
    const int error = with_temporary_name(temporary_, [&] {
      return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
    if (error != 0) return close_with(error);
    named_ = true;
  }
  if (!still_current()) {
    unlink(temporary_.c_str());
    named_ = false;
    std::fclose(stream);
    return false;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return close_with(errno);
  named_ = false;
  if (std::fclose(stream) != 0) return fail(os_error_text(errno));
  return true;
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
  struct stat info {};
  if (stat(target.c_str(), &info) != 0) return failed(sentences.inspecting, os_error_text(errno));
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(info.st_size));
}

}  // namespace zarvo
