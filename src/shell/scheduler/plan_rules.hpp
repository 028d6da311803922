#pragma once
// The scheduler's rules over the plans the commands declare (commands/command_plan.hpp): which
// commands must keep their arrival order, how much memory they may hold together, and which of the
// waiting ones start now.

#include <cstdint>
#include <vector>

#include "commands/command_plan.hpp"

namespace zarvo {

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
