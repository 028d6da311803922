#include "shell/scheduler/plan_rules.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

namespace zarvo {

namespace {

// The files of the plans added so far, so that a further plan is judged against them all at once.
class PlanKeys {
 public:
  void add(const CommandPlan& plan) {
    read_.insert(plan.reads.begin(), plan.reads.end());
    written_.insert(plan.writes.begin(), plan.writes.end());
  }
  // Whether `plan` must wait for the plans added: it reads a file one of them writes, or writes a
  // file one of them reads or writes.
  bool conflicts_with(const CommandPlan& plan) const {
    const auto written = [this](const std::string& key) { return written_.count(key) > 0; };
    const auto touched = [this](const std::string& key) {
      return written_.count(key) > 0 || read_.count(key) > 0;
    };
    return std::any_of(plan.reads.begin(), plan.reads.end(), written) ||
           std::any_of(plan.writes.begin(), plan.writes.end(), touched);
  }

 private:
  std::unordered_set<std::string_view> read_, written_;
};

}  // namespace

bool plans_conflict(const CommandPlan& a, const CommandPlan& b) {
  PlanKeys keys;
  keys.add(a);
  return keys.conflicts_with(b);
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
  // The files of the running commands and of the waiting ones seen so far.
  PlanKeys earlier;
  std::uint64_t in_use = 0;
  for (const CommandPlan* plan : running) {
    in_use += plan->memory;
    earlier.add(*plan);
  }
  std::vector<std::size_t> starting;
  bool memory_queue_blocked = false;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const CommandPlan& plan = *waiting[i];
    const bool conflict = earlier.conflicts_with(plan);
    earlier.add(plan);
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
