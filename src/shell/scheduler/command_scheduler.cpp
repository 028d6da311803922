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
      planner_thread_([this] { plan_arrivals(); }) {}

CommandScheduler::~CommandScheduler() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  arrived_.clear();
  waiting_.clear();
  changed_.notify_all();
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

void CommandScheduler::plan_arrivals() {
  pthread_setname_np(pthread_self(), "zarvo-scheduler");
  constexpr unsigned kBurst = 16;
  unsigned planned_in_burst = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto woken = [this] { return stopping_ || !arrived_.empty(); };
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
      try {
        waiting_.push_back(job);
      } catch (const std::bad_alloc&) {
        // No memory for its place in the queue: it stays the first arrival and is planned again
        // once a running command may have returned some.
        lock.unlock();
        std::this_thread::sleep_for(kMemoryRetry);
        lock.lock();
        continue;
      }
      arrived_.pop_front();
      // A batch arrives as a burst: plan a few of it before starting any, so the first command
      // does not lend every idle worker to its own rows while the next ones are still being planned.
      if (++planned_in_burst < kBurst && !arrived_.empty()) continue;
    }
    planned_in_burst = 0;
    std::vector<JobPtr> starting = take_ready();
    lock.unlock();
    launch(starting);
    lock.lock();
  }
}

std::vector<CommandScheduler::JobPtr> CommandScheduler::take_ready() {
  start_again_ = false;
  std::vector<JobPtr> starting;
  if (stopping_ || waiting_.empty()) return starting;
  try {
    std::vector<const CommandPlan*> running, waiting;
    for (const JobPtr& job : running_) running.push_back(&job->plan);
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
  std::vector<JobPtr> starting;
  {
    std::lock_guard lock(mutex_);
    running_.remove(job);
    if (job->plan.lane == CommandLane::pool) --pool_running_;
    // Taken here, on the worker that is now free, so a command's helpers cannot take it first.
    // The jobs taken count as running, so the destructor waits for them to be launched and end.
    starting = take_ready();
    changed_.notify_all();
  }
  launch(starting);
}

}  // namespace zarvo
