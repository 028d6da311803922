#pragma once
// Output files are written beside their target and renamed over it only when complete, so a
// failed write leaves the earlier file untouched and no partial file behind. The replacement keeps
// the earlier file's permission bits and owner. An existing output the user may not write is
// refused, as writing it in place would be.
//
// Outputs go into folders that others may write to (a shared or synced folder), so nothing is
// written through a name there: the target's folder is opened once (following whatever links lead
// to it) and every step works on names inside that opened folder. A symbolic link at the target's
// own name, dangling or not, is refused and left as it is; a hard link there is replaced by the new
// file, the other names of the earlier file keeping it.
//
// Where the file system allows, the data goes to an unnamed file that gets a name only for the
// moment of the rename; elsewhere to a named temporary file. Either name is of fixed length (any
// target name the file system accepts can be written) and derived from the target's name, and it
// is locked while in use, so the next write of that target removes one a killed process left.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/outcome.hpp"
#include "commands/platform/file_descriptor.hpp"

namespace zarvo {

// The reason given when the target's name is a symbolic link.
inline constexpr std::string_view kOutputIsALink = "it is a symbolic link, which was left as it is";

class AtomicFile {
 public:
  // Opens the file the data goes to. The error text is the system's
  // ("Permission denied (os error 13)") or kOutputIsALink; callers put it into their own sentence.
  static Outcome<AtomicFile> create(const std::filesystem::path& target);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();

  // The open stream of the data; valid until commit.
  std::FILE* stream() const { return stream_; }

  // Flushes the data to the disk, then renames it over the target. On failure nothing is left
  // behind and the error text is the system's.
  Status commit();

  // As commit, but the rename happens only if `still_current()` holds when asked right before it:
  // false when it did not, and then nothing was written and nothing is left behind.
  Outcome<bool> commit_if(const std::function<bool()>& still_current);

  // After the commit: the size of the file at the target's name, as the file system reports it.
  Outcome<std::uint64_t> size_in_place() const;

 private:
  AtomicFile(FileDescriptor folder, std::string name, std::string temporary, std::FILE* stream, bool named)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        temporary_(std::move(temporary)),
        stream_(stream),
        named_(named) {}

  void discard_temporary();

  FileDescriptor folder_;  // the target's folder, opened once; the names below are inside it
  std::string name_;       // the target's own name
  std::string temporary_;  // the fixed-length name the data has before the rename
  std::FILE* stream_ = nullptr;
  bool named_ = false;  // whether `temporary_` exists now
};

// How a command says that writing its output failed: for each step the start of its sentence,
// which goes on " {path}: {the system's text}".
struct OutputSentences {
  std::string_view creating;    // the file cannot be opened, or not put in place under its name
  std::string_view writing;     // its data cannot be written
  std::string_view inspecting;  // its size cannot be read once it is in place
};

// Writes an output: `bytes` go to `target` through an AtomicFile, and the result is the file's
// size as the file system reports it once it is in place.
Outcome<std::uint64_t> write_output(const std::filesystem::path& target, std::string_view bytes,
                                    const OutputSentences& sentences);

// As write_output, but the file is put in place only if `still_current()` holds right before the
// rename; nothing (and nothing written) when it did not.
Outcome<std::optional<std::uint64_t>> write_output_if(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      const OutputSentences& sentences,
                                                      const std::function<bool()>& still_current);

// The temporary name used for `target`: hidden, in the same folder, and of fixed length.
std::filesystem::path temporary_name_for(const std::filesystem::path& target);

}  // namespace zarvo
