#include "commands/platform/worker_pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>
#include <utility>

namespace zarvo {
namespace {

// The rank of the task this thread runs; a thread of no pool runs commands.
thread_local TaskRank running_rank = TaskRank::command;

std::size_t rank_index(TaskRank rank) { return static_cast<std::size_t>(rank); }

// Runs a task at its rank on the calling thread, and restores the thread's own rank after it.
void run_at(TaskRank rank, const std::function<void()>& task) {
  struct Restore {
    TaskRank outer;
    ~Restore() { running_rank = outer; }
  } restore{std::exchange(running_rank, rank)};
  task();
}

// Lowers the calling thread's priority: its nice value raised by `niceness`, and the batch policy,
// under which the kernel takes it for a thread that computes: waking up, it does not preempt the
// thread that runs. Lowering one's own priority needs no rights on Linux, where the nice value and
// the policy belong to the thread; a refusal only leaves it as it was.
void run_below_the_window(int niceness) {
  const sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), current + niceness);
}

}  // namespace

unsigned usable_cores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

WorkerPool::WorkerPool(unsigned threads, int niceness) : owner_(getpid()) {
  threads = std::max(threads, 1u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this, niceness] { run(niceness); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads (an address-space cap): work with those there are
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> task, TaskRank rank) {
  if (threads_.empty()) {
    run_at(rank, task);  // not a single thread could be started
    return;
  }
  {
    std::lock_guard lock(mutex_);
    tasks_[rank_index(rank)].push_back(std::move(task));
  }
  wake_.notify_one();
}

unsigned WorkerPool::lend_idle(unsigned wanted, const std::function<void()>& task) {
  // A forked child has none of the workers (and its copy of the lock may be held): it lends none.
  // A helper of display work could wait for its decoder for seconds, on a worker a command needs.
  if (getpid() != owner_ || running_rank == TaskRank::display) return 0;
  unsigned lent = 0;
  {
    std::lock_guard lock(mutex_);
    // Every waiting task will take one of the idle workers; only the rest are free to lend.
    const std::size_t waiting = waiting_tasks();
    const unsigned free = idle_ > waiting ? idle_ - static_cast<unsigned>(waiting) : 0;
    // Out of memory for a copy of the task lends fewer workers, never a task its team did not count.
    for (; lent < std::min(wanted, free); ++lent) {
      try {
        tasks_[rank_index(TaskRank::command)].push_front(task);
      } catch (const std::bad_alloc&) {
        break;
      }
    }
  }
  for (unsigned i = 0; i < lent; ++i) wake_.notify_one();
  return lent;
}

bool WorkerPool::task_waiting() {
  std::lock_guard lock(mutex_);
  return waiting_tasks() > idle_;
}

void WorkerPool::run(int niceness) {
  pthread_setname_np(pthread_self(), "zarvo-worker");
  if (niceness > 0) run_below_the_window(niceness);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || waiting_tasks() > 0; });
    --idle_;
    if (waiting_tasks() == 0) return;  // stopping, and nothing left to run
    // A command's task first: display work waits while any waits.
    const TaskRank rank =
        tasks_[rank_index(TaskRank::command)].empty() ? TaskRank::display : TaskRank::command;
    std::deque<std::function<void()>>& queue = tasks_[rank_index(rank)];
    std::function<void()> task = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    try {
      run_at(rank, task);
    } catch (...) {
      // The last guard of a worker: the scheduler's and the helpers' tasks answer their failures
      // themselves, and nothing a task throws may end the process or this worker.
    }
    task = nullptr;  // whatever the task holds is released before the worker counts as idle
    lock.lock();
  }
}

WorkerPool& shared_worker_pool() {
  constexpr int kBackgroundNiceness = 5;
  static WorkerPool pool(usable_cores(), kBackgroundNiceness);
  return pool;
}

HelperTeam::HelperTeam(WorkerPool& pool, unsigned wanted, std::function<void()> task,
                       std::function<void()> stop)
    : shared_(std::make_shared<Shared>()) {
  shared_->task = std::move(task);
  shared_->stop = std::move(stop);
  if (wanted == 0) return;
  // Each helper holds the shared state, so it stays valid however late the helper returns.
  size_ = pool.lend_idle(wanted, [shared = shared_] {
    std::exception_ptr failure;
    try {
      shared->task();
    } catch (...) {
      failure = std::current_exception();
      shared->stop();
    }
    std::lock_guard lock(shared->mutex);
    if (failure && !shared->failure) shared->failure = failure;
    ++shared->returned;
    shared->finished.notify_all();
  });
}

HelperTeam::~HelperTeam() { wait(); }

void HelperTeam::wait() {
  std::unique_lock lock(shared_->mutex);
  shared_->finished.wait(lock, [this] { return shared_->returned == size_; });
}

void HelperTeam::join() {
  wait();
  if (shared_->failure) std::rethrow_exception(std::exchange(shared_->failure, nullptr));
}

}  // namespace zarvo
