#pragma once
// Output files are written beside their target under a temporary name and renamed over the
// target only when complete, so a failed write leaves the earlier file untouched and no partial
// file behind.

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "commands/outcome.hpp"

namespace zarvo {

class AtomicFile {
 public:
  // Creates the temporary file in the target's folder. The error text is the system's
  // ("Permission denied (os error 13)"); callers put it into their own sentence.
  static Outcome<AtomicFile> create(const std::filesystem::path& target);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();

  // The open stream of the temporary file; valid until commit.
  std::FILE* stream() const { return stream_; }

  // Flushes the temporary file to the disk and closes it, then renames it over the target. On failure the
  // temporary file is removed and the error text is the system's.
  Status commit();

 private:
  AtomicFile(std::filesystem::path target, std::filesystem::path temporary, std::FILE* stream)
      : target_(std::move(target)), temporary_(std::move(temporary)), stream_(stream) {}

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
};

// Writes `bytes` to `target` through an AtomicFile; the error text is the system's.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace zarvo
