#pragma once
// One pool of worker threads for the whole process, sized to the cores the process may use. The
// shell's command scheduler runs commands on it, and a command's own inner parallelism (the
// resampler's row workers, a decoder running ahead of its consumer) borrows only the workers that
// are idle at that moment, so commands side by side never start more threads than there are cores.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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

class WorkerPool {
 public:
  // Starts `threads` workers (at least 1), or as many as the system allows, each with its nice
  // value raised by `niceness` (a lower priority than the thread that made the pool).
  explicit WorkerPool(unsigned threads, int niceness = 0);
  // Waits for the tasks already handed out; no task may still be posted then.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

  // Runs `task` on a worker, after the tasks posted before it have started; on the calling
  // thread when the system gave the pool no thread at all.
  void post(std::function<void()> task);

  // Hands `task` to up to `wanted` workers that are idle now and have no posted task waiting for
  // them; returns how many took it. Helper tasks go before posted ones. None in a forked child.
  unsigned lend_idle(unsigned wanted, const std::function<void()>& task);

 private:
  void run(int niceness);

  const pid_t owner_;  // the process whose threads these are
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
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
// shares is done, and must not wait for anything but that work.
class HelperTeam {
 public:
  HelperTeam(WorkerPool& pool, unsigned wanted, std::function<void()> task);
  ~HelperTeam();
  HelperTeam(const HelperTeam&) = delete;
  HelperTeam& operator=(const HelperTeam&) = delete;

  unsigned size() const { return size_; }
  // Waits until every helper has returned.
  void join();

 private:
  struct Shared {
    std::function<void()> task;
    std::mutex mutex;
    std::condition_variable finished;
    unsigned returned = 0;
  };
  std::shared_ptr<Shared> shared_;
  unsigned size_ = 0;
};

}  // namespace zarvo
