#include "shell/scheduler/plan_rules.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

namespace zarvo {

bool plans_conflict(const CommandPlan& a, const CommandPlan& b) {
  const auto touches = [](const CommandPlan& plan, const std::string& key) {
    return std::find(plan.reads.begin(), plan.reads.end(), key) != plan.reads.end() ||
           std::find(plan.writes.begin(), plan.writes.end(), key) != plan.writes.end();
  };
  return std::any_of(a.writes.begin(), a.writes.end(),
                     [&](const std::string& key) { return touches(b, key); }) ||
         std::any_of(b.writes.begin(), b.writes.end(),
                     [&](const std::string& key) { return touches(a, key); });
}

std::uint64_t command_memory_budget(std::uint64_t physical_memory) {
  constexpr std::uint64_t kCeiling = std::uint64_t{4} << 30;
  if (physical_memory == 0) return kCeiling;  // the system did not say
  return std::min(physical_memory / 2, kCeiling);
}

bool admits_memory(std::uint64_t in_use, std::uint64_t memory, std::uint64_t budget) {
  if (in_use == 0 || memory == 0) return true;
  return memory <= budget && in_use <= budget - memory;
}

std::vector<std::size_t> startable_commands(const std::vector<const CommandPlan*>& running,
                                            const std::vector<const CommandPlan*>& waiting,
                                            unsigned free_pool_workers, std::uint64_t budget) {
  // The keys of the running commands and of the waiting ones seen so far: a command conflicts
  // with them when it reads a written key or writes any key (plans_conflict, over all at once).
  std::unordered_set<std::string_view> read, written;
  const auto note = [&](const CommandPlan& plan) {
    read.insert(plan.reads.begin(), plan.reads.end());
    written.insert(plan.writes.begin(), plan.writes.end());
  };
  std::uint64_t in_use = 0;
  for (const CommandPlan* plan : running) {
    in_use += plan->memory;
    note(*plan);
  }
  std::vector<std::size_t> starting;
  bool memory_queue_blocked = false;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const CommandPlan& plan = *waiting[i];
    const bool conflict = std::any_of(plan.reads.begin(), plan.reads.end(),
                                      [&](const std::string& key) { return written.count(key) > 0; }) ||
                          std::any_of(plan.writes.begin(), plan.writes.end(), [&](const std::string& key) {
                            return written.count(key) > 0 || read.count(key) > 0;
                          });
    note(plan);
    if (conflict) continue;
    if (plan.lane == CommandLane::pool && free_pool_workers == 0) continue;
    if (plan.memory > 0 && (memory_queue_blocked || !admits_memory(in_use, plan.memory, budget))) {
      memory_queue_blocked = true;
      continue;
    }
    if (plan.lane == CommandLane::pool) --free_pool_workers;
    in_use += plan.memory;
    starting.push_back(i);
  }
  return starting;
}

}  // namespace zarvo
