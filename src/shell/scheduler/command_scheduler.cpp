#include "shell/scheduler/command_scheduler.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <utility>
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
                                   std::uint64_t memory_budget, Observer observe)
    : prepare_(std::move(prepare)),
      observe_(std::move(observe)),
      pool_(pool),
      memory_budget_(memory_budget),
      lifeline_(std::make_shared<Lifeline>(std::move(post_to_main), this)),
      planner_thread_([this] { plan_arrivals(); }) {}

CommandScheduler::~CommandScheduler() {
  std::vector<JobPtr> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (std::size_t rank = 0; rank < kRanks; ++rank) {
      dropped.insert(dropped.end(), arrived_[rank].begin(), arrived_[rank].end());
      dropped.insert(dropped.end(), waiting_[rank].begin(), waiting_[rank].end());
      arrived_[rank].clear();
      waiting_[rank].clear();
    }
    tell(Event::Kind::stopped);
  }
  changed_.notify_all();
  for (const JobPtr& job : dropped) {
    try {
      if (job->display.drop) job->display.drop();
    } catch (...) {
      // Nothing waits for it any more: the program is closing.
    }
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] {
    return std::none_of(running_.begin(), running_.end(),
                        [](const JobPtr& job) { return job->rank == Rank::command; });
  });
  lock.unlock();
  {
    // Display work still running finds no scheduler from here on, and none is inside it now.
    std::lock_guard lifeline_lock(lifeline_->mutex);
    lifeline_->scheduler = nullptr;
  }
  planner_thread_.join();
}

void CommandScheduler::submit(CommandRequest request, OnAnswer on_answer) {
  auto job = std::make_shared<Job>();
  job->name = request.name;
  job->request = std::move(request);
  job->on_answer = std::move(on_answer);
  arrive(std::move(job));
}

void CommandScheduler::submit_display(DisplayWork work) {
  auto job = std::make_shared<Job>();
  job->rank = Rank::display;
  job->display = std::move(work);
  arrive(std::move(job));
}

void CommandScheduler::arrive(JobPtr job) {
  {
    std::lock_guard lock(mutex_);
    arrived_[static_cast<std::size_t>(job->rank)].push_back(std::move(job));
  }
  changed_.notify_all();
}

std::optional<CommandScheduler::Rank> CommandScheduler::next_arrival() const {
  for (const Rank rank : {Rank::command, Rank::display})
    if (!arrived_[static_cast<std::size_t>(rank)].empty()) return rank;
  return std::nullopt;
}

void CommandScheduler::plan_arrivals() {
  pthread_setname_np(pthread_self(), "zarvo-scheduler");
  constexpr unsigned kBurst = 16;
  unsigned planned_in_burst = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto woken = [this] { return stopping_ || next_arrival(); };
    if (start_again_)
      changed_.wait_for(lock, kMemoryRetry, woken);
    else
      changed_.wait(lock, woken);
    if (stopping_) return;
    if (const std::optional<Rank> rank = next_arrival()) {
      std::deque<JobPtr>& arrived = arrived_[static_cast<std::size_t>(*rank)];
      JobPtr job = arrived.front();
      lock.unlock();
      plan(*job);
      lock.lock();
      if (stopping_) return;
      if (!move_first(arrived, waiting_[static_cast<std::size_t>(*rank)])) {
        // No memory for its place in the queue: it stays the first arrival and is planned again
        // once a running job may have returned some.
        lock.unlock();
        std::this_thread::sleep_for(kMemoryRetry);
        lock.lock();
        continue;
      }
      tell(Event::Kind::planned, job.get());
      // A batch arrives as a burst: plan a few of it before starting any, so the first command
      // does not lend every idle worker to its own rows while the next ones are still being planned.
      if (++planned_in_burst < kBurst && next_arrival() == rank) continue;
    }
    planned_in_burst = 0;
    const std::vector<JobPtr> starting = take_ready();
    lock.unlock();
    launch(starting);
    lock.lock();
  }
}

void CommandScheduler::plan(Job& job) {
  if (job.planned) return;  // planned before, when there was no memory for its place in the queue
  job.planned = true;
  if (job.rank == Rank::display) {
    std::uint64_t memory = memory_budget_;  // what it holds is unknown: it runs alone
    try {
      if (job.display.plan_memory) memory = job.display.plan_memory();
    } catch (...) {
    }
    job.plan = CommandPlan{CommandLane::pool, {}, {}, memory};
    return;
  }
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

void CommandScheduler::tell(Event::Kind kind, const Job* job) {
  if (!observe_) return;
  std::size_t unstarted = 0;
  for (std::size_t rank = 0; rank < kRanks; ++rank)
    unstarted += arrived_[rank].size() + waiting_[rank].size();
  try {
    observe_({kind, job != nullptr ? std::string_view(job->name) : std::string_view(), unstarted});
  } catch (...) {
    // Watching the scheduler never changes what it does.
  }
}

unsigned CommandScheduler::free_pool_workers() const {
  const auto held =
      static_cast<unsigned>(std::count_if(running_.begin(), running_.end(), [](const JobPtr& job) {
        return job->plan.lane == CommandLane::pool;
      }));
  return pool_.size() > held ? pool_.size() - held : 0;
}

std::vector<CommandScheduler::JobPtr> CommandScheduler::take_ready() {
  start_again_ = false;
  std::vector<JobPtr> starting;
  if (stopping_) return starting;
  take_ready_of(Rank::command, starting);
  // Below every command: none may be waiting to be planned or to start.
  const auto commands = static_cast<std::size_t>(Rank::command);
  if (arrived_[commands].empty() && waiting_[commands].empty()) take_ready_of(Rank::display, starting);
  tell(Event::Kind::scanned);
  return starting;
}

void CommandScheduler::take_ready_of(Rank rank, std::vector<JobPtr>& starting) {
  std::list<JobPtr>& waiting_jobs = waiting_[static_cast<std::size_t>(rank)];
  if (waiting_jobs.empty()) return;
  try {
    std::vector<const CommandPlan*> running, waiting;
    std::uint64_t commands_memory = 0;
    for (const JobPtr& job : running_) {
      running.push_back(&job->plan);
      if (job->rank == Rank::command) commands_memory += job->plan.memory;
    }
    // Only the oldest ones are looked at: a flood of requests costs each finished job a bounded
    // scan, and the later ones wait their turn anyway.
    constexpr std::size_t kLookAhead = 512;
    for (const JobPtr& job : waiting_jobs) {
      if (waiting.size() == kLookAhead) break;
      waiting.push_back(&job->plan);
    }
    unsigned free_workers = free_pool_workers();
    std::uint64_t budget = memory_budget_;
    if (rank == Rank::display) {
      // One worker stays free for a command that arrives while display work runs (unless the
      // pool has but one), and half the budget: display work holds at most that much.
      if (pool_.size() > 1) free_workers = free_workers > 0 ? free_workers - 1 : 0;
      budget = std::min(memory_budget_, commands_memory + memory_budget_ / 2);
    }
    const std::vector<std::size_t> positions = startable_commands(running, waiting, free_workers, budget);
    starting.reserve(starting.size() + positions.size());
    // From here on nothing allocates, so every job is either still waiting or counted as running.
    std::size_t index = 0, next = 0;
    for (auto it = waiting_jobs.begin(); it != waiting_jobs.end() && next < positions.size(); ++index) {
      if (index != positions[next]) {
        ++it;
        continue;
      }
      ++next;
      starting.push_back(*it);
      running_.splice(running_.end(), waiting_jobs, it++);
    }
    for (std::size_t i = starting.size() - positions.size(); i < starting.size(); ++i)
      tell(Event::Kind::started, starting[i].get());
  } catch (const std::bad_alloc&) {
    // No memory for the scan: nothing of this rank has moved, and the planner tries again shortly.
    start_again_ = true;
    changed_.notify_all();
  }
}

void CommandScheduler::launch(const std::vector<JobPtr>& jobs) {
  for (const JobPtr& job : jobs) {
    WorkerPool& lane = job->plan.lane == CommandLane::pool    ? pool_
                       : job->plan.lane == CommandLane::quick ? quick_lane_
                                                              : upload_lane_;
    const TaskRank rank = job->rank == Rank::display ? TaskRank::display : TaskRank::command;
    try {
      lane.post([lifeline = lifeline_, job] { run(lifeline, job); }, rank);
    } catch (const std::bad_alloc&) {
      // The lane has no memory for one more task: the job, counted as running, runs here instead.
      run(lifeline_, job);
    }
  }
}

void CommandScheduler::run(const std::shared_ptr<Lifeline>& lifeline, const JobPtr& job) {
  if (job->rank == Rank::command)
    answer_command(*job, lifeline->post_to_main);
  else
    show_display(*job);
  std::lock_guard lock(lifeline->mutex);
  if (lifeline->scheduler != nullptr) lifeline->scheduler->finish(job);
}

void CommandScheduler::answer_command(const Job& job, const PostToMain& post_to_main) {
  std::optional<CommandAnswer> answer;
  std::exception_ptr failure = job.failure;
  if (!failure && job.run) {
    try {
      job.run([&answer](CommandAnswer a) { answer = std::move(a); });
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
        answer = escaped_exception_answer(job.name, failure);
        failure = nullptr;
      }
      post_to_main([on_answer = job.on_answer, answer]() mutable { on_answer(std::move(answer)); });
      break;
    } catch (const std::bad_alloc&) {
      std::this_thread::sleep_for(kMemoryRetry);
    }
  }
}

void CommandScheduler::show_display(const Job& job) {
  try {
    if (job.display.abandoned && job.display.abandoned()) {
      if (job.display.drop) job.display.drop();
    } else if (job.display.run) {
      job.display.run();
    }
  } catch (...) {
    // The work answers its own failures; what it lets out ends only it.
  }
}

void CommandScheduler::finish(const JobPtr& job) {
  std::vector<JobPtr> starting;
  {
    std::lock_guard lock(mutex_);
    running_.remove(job);
    tell(Event::Kind::finished, job.get());
    // Taken here, on the worker that is now free, so a command's helpers cannot take it first.
    // The jobs taken count as running, so the destructor waits for them to be launched and end.
    starting = take_ready();
    changed_.notify_all();
  }
  launch(starting);
}

}  // namespace zarvo
