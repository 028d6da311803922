#include "shell/scheduler/command_scheduler.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <vector>

#include "shell/scheduler/plan_rules.hpp"

namespace zarvo {
namespace {

// How long work that found no memory waits before it tries again.
constexpr auto kMemoryRetry = std::chrono::milliseconds(10);

// Moves the first arrival to the end of the planned queue; false, moving nothing, when there is
// no memory for its place there.
template <class Arrived, class Planned>
bool move_first(Arrived& arrived, Planned& planned) {
  try {
    planned.push_back(arrived.front());
  } catch (const std::bad_alloc&) {
    return false;
  }
  arrived.pop_front();
  return true;
}

}  // namespace

CommandScheduler::CommandScheduler(Prepare prepare, PostToMain post_to_main)
    : CommandScheduler(std::move(prepare), std::move(post_to_main), shared_worker_pool(),
                       command_memory_budget(physical_memory_bytes())) {}

CommandScheduler::CommandScheduler(Prepare prepare, PostToMain post_to_main, WorkerPool& pool,
                                   std::uint64_t memory_budget)
    : prepare_(std::move(prepare)),
      post_to_main_(std::move(post_to_main)),
      pool_(pool),
      memory_budget_(memory_budget),
      planner_thread_([this] { plan_arrivals(); }) {
  lifeline_->scheduler = this;
}

CommandScheduler::~CommandScheduler() {
  std::deque<DisplayJobPtr> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    arrived_.clear();
    waiting_.clear();
    dropped.swap(display_arrived_);
    dropped.insert(dropped.end(), display_waiting_.begin(), display_waiting_.end());
    display_waiting_.clear();
  }
  changed_.notify_all();
  for (const DisplayJobPtr& job : dropped) {
    try {
      if (job->work.drop) job->work.drop();
    } catch (...) {
      // Nothing waits for it any more: the program is closing.
    }
  }
  {
    // Display work still running finds no scheduler from here on, and none is inside it now.
    std::lock_guard lock(lifeline_->mutex);
    lifeline_->scheduler = nullptr;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return running_.empty(); });
  lock.unlock();
  planner_thread_.join();
}

void CommandScheduler::submit(CommandRequest request, OnAnswer on_answer) {
  std::string name = request.name;
  auto job = std::make_shared<Job>(
      Job{std::move(request), std::move(on_answer), std::move(name), {}, {}, false, nullptr});
  {
    std::lock_guard lock(mutex_);
    arrived_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void CommandScheduler::submit_display(DisplayWork work) {
  auto job = std::make_shared<DisplayJob>(DisplayJob{std::move(work), {}});
  {
    std::lock_guard lock(mutex_);
    display_arrived_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void CommandScheduler::plan_arrivals() {
  pthread_setname_np(pthread_self(), "zarvo-scheduler");
  constexpr unsigned kBurst = 16;
  unsigned planned_in_burst = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto woken = [this] { return stopping_ || !arrived_.empty() || !display_arrived_.empty(); };
    if (start_again_)
      changed_.wait_for(lock, kMemoryRetry, woken);
    else
      changed_.wait(lock, woken);
    if (stopping_) return;
    if (!arrived_.empty()) {
      JobPtr job = arrived_.front();
      lock.unlock();
      if (!job->prepared) prepare(*job);
      lock.lock();
      if (stopping_) return;
      if (!move_first(arrived_, waiting_)) {
        // No memory for its place in the queue: it stays the first arrival and is planned again
        // once a running command may have returned some.
        lock.unlock();
        std::this_thread::sleep_for(kMemoryRetry);
        lock.lock();
        continue;
      }
      // A batch arrives as a burst: plan a few of it before starting any, so the first command
      // does not lend every idle worker to its own rows while the next ones are still being planned.
      if (++planned_in_burst < kBurst && !arrived_.empty()) continue;
    } else if (!display_arrived_.empty()) {
      DisplayJobPtr job = display_arrived_.front();
      lock.unlock();
      std::uint64_t memory = memory_budget_;  // what it holds is unknown: it runs alone
      try {
        if (job->work.plan_memory) memory = job->work.plan_memory();
      } catch (...) {
      }
      lock.lock();
      if (stopping_) return;
      job->plan = CommandPlan{CommandLane::pool, {}, {}, memory};
      if (!move_first(display_arrived_, display_waiting_)) {
        lock.unlock();
        std::this_thread::sleep_for(kMemoryRetry);
        lock.lock();
        continue;
      }
      if (++planned_in_burst < kBurst && arrived_.empty() && !display_arrived_.empty()) continue;
    }
    planned_in_burst = 0;
    const Starting starting = take_all_ready();
    lock.unlock();
    launch_all(starting);
    lock.lock();
  }
}

CommandScheduler::Starting CommandScheduler::take_all_ready() {
  Starting starting;
  starting.commands = take_ready();
  starting.display = take_ready_display();
  return starting;
}

void CommandScheduler::launch_all(const Starting& starting) {
  launch(starting.commands);
  launch_display(starting.display);
}

std::vector<CommandScheduler::DisplayJobPtr> CommandScheduler::take_ready_display() {
  std::vector<DisplayJobPtr> starting;
  // Below every command: none may be waiting to be planned or to start.
  if (stopping_ || display_waiting_.empty() || !arrived_.empty() || !waiting_.empty()) return starting;
  // One worker stays free for a command that arrives while display work runs.
  const unsigned usable = pool_.size() > 1 ? pool_.size() - 1 : 1;
  try {
    starting.reserve(usable);
    std::uint64_t in_use = 0;
    for (const JobPtr& job : running_) in_use += job->plan.memory;
    for (const DisplayJobPtr& job : display_running_) in_use += job->plan.memory;
    while (!display_waiting_.empty() && pool_running_ < usable) {
      const DisplayJobPtr job = display_waiting_.front();
      if (!admits_memory(in_use, job->plan.memory, memory_budget_)) break;
      display_running_.push_back(job);
      // From here on nothing allocates (the room is reserved).
      display_waiting_.pop_front();
      in_use += job->plan.memory;
      ++pool_running_;
      starting.push_back(job);
    }
  } catch (const std::bad_alloc&) {
    // No memory to note one more: what was taken runs, the rest waits for the next chance.
    start_again_ = true;
    changed_.notify_all();
  }
  return starting;
}

void CommandScheduler::launch_display(const std::vector<DisplayJobPtr>& jobs) {
  for (const DisplayJobPtr& job : jobs) {
    try {
      pool_.post([lifeline = lifeline_, job] { run_display(lifeline, job); });
    } catch (const std::bad_alloc&) {
      run_display(lifeline_, job);
    }
  }
}

void CommandScheduler::run_display(const std::shared_ptr<Lifeline>& lifeline, const DisplayJobPtr& job) {
  try {
    if (job->work.abandoned && job->work.abandoned()) {
      if (job->work.drop) job->work.drop();
    } else if (job->work.run) {
      job->work.run();
    }
  } catch (...) {
    // The work answers its own failures; what it lets out ends only it.
  }
  std::lock_guard lock(lifeline->mutex);
  if (lifeline->scheduler != nullptr) lifeline->scheduler->finish_display(job);
}

void CommandScheduler::finish_display(const DisplayJobPtr& job) {
  Starting starting;
  {
    std::lock_guard lock(mutex_);
    display_running_.remove(job);
    --pool_running_;
    starting = take_all_ready();
    changed_.notify_all();
  }
  launch_all(starting);
}

std::vector<CommandScheduler::JobPtr> CommandScheduler::take_ready() {
  start_again_ = false;
  std::vector<JobPtr> starting;
  if (stopping_ || waiting_.empty()) return starting;
  try {
    std::vector<const CommandPlan*> running, waiting;
    for (const JobPtr& job : running_) running.push_back(&job->plan);
    // Display work holds memory like a command; it never conflicts with one.
    for (const DisplayJobPtr& job : display_running_) running.push_back(&job->plan);
    // Only the oldest ones are looked at: a flood of requests costs each finished command a bounded
    // scan, and the later ones wait their turn anyway.
    constexpr std::size_t kLookAhead = 512;
    for (const JobPtr& job : waiting_) {
      if (waiting.size() == kLookAhead) break;
      waiting.push_back(&job->plan);
    }
    const unsigned free_workers = pool_.size() > pool_running_ ? pool_.size() - pool_running_ : 0;
    const std::vector<std::size_t> positions =
        startable_commands(running, waiting, free_workers, memory_budget_);
    starting.reserve(positions.size());
    // From here on nothing allocates, so every job is either still waiting or counted as running.
    std::size_t index = 0, next = 0;
    for (auto it = waiting_.begin(); it != waiting_.end() && next < positions.size(); ++index) {
      if (index != positions[next]) {
        ++it;
        continue;
      }
      ++next;
      if ((*it)->plan.lane == CommandLane::pool) ++pool_running_;
      starting.push_back(*it);
      running_.splice(running_.end(), waiting_, it++);
    }
  } catch (const std::bad_alloc&) {
    // No memory for the scan: nothing has moved, and the planner tries again shortly.
    start_again_ = true;
    changed_.notify_all();
  }
  return starting;
}

void CommandScheduler::launch(const std::vector<JobPtr>& jobs) {
  for (const JobPtr& job : jobs) {
    WorkerPool& lane = job->plan.lane == CommandLane::pool    ? pool_
                       : job->plan.lane == CommandLane::quick ? quick_lane_
                                                              : upload_lane_;
    try {
      lane.post([this, job] { run(job); });
    } catch (const std::bad_alloc&) {
      // The lane has no memory for one more task: the job, counted as running, runs here instead.
      run(job);
    }
  }
}

void CommandScheduler::prepare(Job& job) {
  job.prepared = true;
  try {
    if (std::optional<PreparedCommand> prepared = prepare_(std::move(job.request))) {
      job.plan = std::move(prepared->plan);
      job.run = std::move(prepared->run);
    }
  } catch (...) {
    // Kept without allocating: the job touches nothing and answers it when it runs.
    job.failure = std::current_exception();
  }
}

void CommandScheduler::run(const JobPtr& job) {
  std::optional<CommandAnswer> answer;
  std::exception_ptr failure = job->failure;
  if (!failure && job->run) {
    try {
      job->run([&answer](CommandAnswer a) { answer = std::move(a); });
    } catch (...) {
      // What the command lets out (from the program's commands only a lack of memory for their
      // own failure's answer) is answered below.
      if (!answer) failure = std::current_exception();
    }
  }
  // The command has returned its memory by now; the answer waits for what it needs rather than
  // leave the call unanswered.
  for (;;) {
    try {
      if (failure) {
        answer = escaped_exception_answer(job->name, failure);
        failure = nullptr;
      }
      post_to_main_([on_answer = job->on_answer, answer]() mutable { on_answer(std::move(answer)); });
      break;
    } catch (const std::bad_alloc&) {
      std::this_thread::sleep_for(kMemoryRetry);
    }
  }
  finish(job);
}

void CommandScheduler::finish(const JobPtr& job) {
  Starting starting;
  {
    std::lock_guard lock(mutex_);
    running_.remove(job);
    if (job->plan.lane == CommandLane::pool) --pool_running_;
    // Taken here, on the worker that is now free, so a command's helpers cannot take it first.
    // The jobs taken count as running, so the destructor waits for them to be launched and end.
    starting = take_all_ready();
    changed_.notify_all();
  }
  launch_all(starting);
}

}  // namespace zarvo
