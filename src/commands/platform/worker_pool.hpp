#pragma once
// One pool of worker threads for the whole process, sized to the cores the process may use. The
// shell's command scheduler runs commands on it, and a command's own inner parallelism (the
// resampler's row workers, a decoder running ahead of its consumer) borrows only the workers that
// are idle at that moment, so commands side by side never start more threads than there are cores.
// A borrowed worker is given back as soon as a posted task waits for one: helpers work in small
// slices and ask `task_waiting` between them, so a command that starts later is not held up.
// Tasks have a rank: display work (copies for the page's display) runs below the commands. Its
// tasks are taken only when no command's task waits, and it borrows no worker, so a command that
// arrives while display work runs finds every worker the display work does not hold itself.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvo {

// The cores this process may run on (its affinity mask), at least 1.
unsigned usable_cores();

// The machine's physical memory in bytes, 0 when the system does not say.
std::uint64_t physical_memory_bytes();

enum class TaskRank : std::uint8_t {
  command,  // a command or one of its helpers
  display,  // display work: below every command
};

class WorkerPool {
 public:
  // Starts `threads` workers (at least 1), or as many as the system allows. With a `niceness`
  // above 0 each worker raises its nice value by that much and runs as a batch thread
  // (SCHED_BATCH): a lower priority than the thread that made the pool, and no preempting it.
  explicit WorkerPool(unsigned threads, int niceness = 0);
  // Waits for the tasks already handed out; no task may still be posted then.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

  // Runs `task` on a worker, after the tasks of its rank posted before it and every waiting task
  // of a higher rank have started; on the calling thread when the system gave the pool no thread
  // at all. What a task throws ends only that task: a task that belongs to a job catches its own
  // failures and hands them to the job.
  void post(std::function<void()> task, TaskRank rank = TaskRank::command);

  // Hands `task` to up to `wanted` workers that are idle now and have no posted task waiting for
  // them; returns how many took it. Helper tasks go before posted ones. None in a forked child,
  // and none to display work (a task of that rank calling it): the workers it leaves idle are
  // kept for the commands.
  unsigned lend_idle(unsigned wanted, const std::function<void()>& task);

  // Whether a posted task waits for a worker that is not idle: a helper that sees it returns its
  // worker after the slice it is on.
  bool task_waiting();

 private:
  void run(int niceness);
  std::size_t waiting_tasks() const { return tasks_[0].size() + tasks_[1].size(); }

  const pid_t owner_;  // the process whose threads these are
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_[2];  // by rank
  unsigned idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process-wide pool, made on first use with usable_cores() workers. They run at a lower
// priority than the rest of the process, so the window and the page's requests are served at once
// however many pictures are being decoded.
WorkerPool& shared_worker_pool();

// Runs `task` on the idle workers of a pool (at most `wanted`) for the lifetime of this object;
// the destructor waits until every helper has returned. `task` must return once the work it
// shares is done, or the job failed, or the pool has a task waiting (between its slices), and must
// not wait for anything but that work. When a helper's task throws, `stop` runs on that helper
// (the job's failure: it must wake every part of the job that waits, so they return) and join()
// rethrows the exception on the owner's thread. An owner that throws calls `stop` itself before
// the team is destroyed.
class HelperTeam {
 public:
  HelperTeam(WorkerPool& pool, unsigned wanted, std::function<void()> task, std::function<void()> stop);
  // Waits until every helper has returned; a helper's exception is dropped here (the owner is
  // unwinding from its own, or has joined).
  ~HelperTeam();
  HelperTeam(const HelperTeam&) = delete;
  HelperTeam& operator=(const HelperTeam&) = delete;

  unsigned size() const { return size_; }
  // Waits until every helper has returned, then rethrows the first exception a helper threw.
  void join();

 private:
  void wait();

  struct Shared {
    std::function<void()> task;
    std::function<void()> stop;
    std::mutex mutex;
    std::condition_variable finished;
    unsigned returned = 0;
    std::exception_ptr failure;
  };
  std::shared_ptr<Shared> shared_;
  unsigned size_ = 0;
};

}  // namespace zarvo
