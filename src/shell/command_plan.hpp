#pragma once
// The scheduler's rules, decided from a command request before it runs: where it runs, which
// files it reads and writes (so that commands touching the same file keep their arrival order and
// give what running them one after another gives), and how much memory it needs at once.

#include <cstdint>
#include <string>
#include <vector>

#include "shell/dispatcher.hpp"

namespace zarvo {

enum class CommandLane : std::uint8_t {
  pool,    // decodes pictures: one of the pool's workers, within the memory budget
  quick,   // reads or writes a small file, or fails before it starts: answered beside the long ones
  upload,  // waits on the network, not on a core
};

struct CommandPlan {
  CommandLane lane = CommandLane::quick;
  std::vector<std::string> reads;   // canonical paths
  std::vector<std::string> writes;  // canonical paths, and the order that all uploads share
  std::uint64_t memory = 0;         // bytes held at once
};

// Reads the request's arguments and the files' headers (file system work: never on the main
// thread). A request the dispatcher will refuse gets a quick plan touching nothing.
CommandPlan plan_command(const CommandRequest& request);

// Whether two commands must run one after the other: one writes what the other reads or writes.
bool plans_conflict(const CommandPlan& a, const CommandPlan& b);

// The memory all running commands may hold together: half the physical memory, at most 4 GiB.
std::uint64_t command_memory_budget(std::uint64_t physical_memory);

// Whether a command that needs `memory` may start while `in_use` bytes are held: it must fit the
// budget; a command larger than the whole budget starts only when nothing else holds memory, and
// one that needs none always may.
bool admits_memory(std::uint64_t in_use, std::uint64_t memory, std::uint64_t budget);

// Which of the waiting commands (in arrival order) start now, as positions in `waiting`, given
// the running ones, the pool's free workers and the memory budget. A command waits for every
// earlier command it conflicts with, running or waiting; once one waits for memory, later ones
// that need memory wait behind it, so a large command is not passed for ever.
std::vector<std::size_t> startable_commands(const std::vector<const CommandPlan*>& running,
                                            const std::vector<const CommandPlan*>& waiting,
                                            unsigned free_pool_workers, std::uint64_t budget);

}  // namespace zarvo
