#pragma once
// What running a command takes, declared by each command beside it from the same arguments: where
// it runs, which files it reads and writes, and how much memory it holds at once. The shell's
// scheduler runs commands side by side by these plans: commands touching the same file keep their
// arrival order and give what running them one after another gives. Planning reads file headers
// (file system work: never on the main thread) and never fails: what it cannot learn it leaves out.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

enum class CommandLane : std::uint8_t {
  pool,    // decodes pictures: one of the pool's workers, within the memory budget
  quick,   // reads or writes a small file, or fails before it starts: answered beside the long ones
  upload,  // waits on the network, not on a core: kUploadsAtOnce side by side
};

// How many uploads run at once. They wait on the network, not on the machine: a few side by side
// hide the round trips, and six is what a browser opens to one host, so a signed store sees
// nothing unusual. The HTTP client keeps as many connections open between uploads, and the page
// sends as many at once (the command contract carries the number to it).
inline constexpr unsigned kUploadsAtOnce = 6;

struct CommandPlan {
  CommandLane lane = CommandLane::quick;
  std::vector<std::string> reads;   // canonical paths
  std::vector<std::string> writes;  // canonical paths
  std::uint64_t memory = 0;         // bytes held at once
};

// The path a command will work on, with every existing link resolved the way the command's own
// check resolves it; a file that does not exist yet (an earlier command may write it) keeps the
// rest of its path as written. A text too long for the system to open gives the empty path, not a
// copy of it: the command refuses that text before it touches any file, so what a plan derives
// from it only orders the request among the others.
std::filesystem::path planned_path(std::string_view text);

// The size of the file at `path`, 0 when it cannot be read.
std::uint64_t planned_file_size(const std::filesystem::path& path);

}  // namespace zarvo
