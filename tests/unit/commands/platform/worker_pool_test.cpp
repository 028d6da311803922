#include "commands/platform/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPoolTest, WorkersRunAsBatchThreadsBelowTheThreadThatMadeThem) {
  const int own_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  WorkerPool pool(1, 5);
  std::promise<std::pair<int, int>> seen;
  pool.post([&] {
    seen.set_value({sched_getscheduler(0), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))});
  });
  const auto [policy, nice] = seen.get_future().get();
  EXPECT_EQ(policy, SCHED_BATCH);
  EXPECT_EQ(nice, std::min(own_nice + 5, 19));
}

TEST(WorkerPoolTest, ACommandsTaskGoesBeforeDisplayTasksPostedEarlier) {
  WorkerPool pool(1);
  std::promise<void> release;
  std::promise<void> started;
  pool.post([&] {
    started.set_value();
    release.get_future().wait();
  });
  started.get_future().wait();  // the only worker is busy: the next tasks queue
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> done;
  const auto record = [&](const char* name) {
    std::lock_guard lock(mutex);
    order.push_back(name);
  };
  pool.post([&] { record("display 1"); }, TaskRank::display);
  pool.post([&] { record("display 2"); }, TaskRank::display);
  pool.post([&] { record("command"); });
  pool.post(
      [&] {
        record("display 3");
        done.set_value();
      },
      TaskRank::display);
  release.set_value();
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"command", "display 1", "display 2", "display 3"}));
}

// Lends up to three helpers from a task of `rank` once, until one is lent or five seconds have
// passed (a worker only just started may not wait for tasks yet); how many were lent.
unsigned helpers_lent_from(WorkerPool& pool, TaskRank rank) {
  std::promise<unsigned> lent;
  pool.post(
      [&] {
        const auto until = std::chrono::steady_clock::now() + 5s;
        unsigned count = 0;
        do {
          HelperTeam team(
              pool, 3, [] {}, [] {});
          count = team.size();
        } while (count == 0 && rank == TaskRank::command && std::chrono::steady_clock::now() < until);
        lent.set_value(count);
      },
      rank);
  return lent.get_future().get();
}

TEST(WorkerPoolTest, DisplayWorkBorrowsNoWorkerACommandDoes) {
  WorkerPool pool(4);
  // Idle workers are there to lend, first to a command, then not to display work.
  EXPECT_GT(helpers_lent_from(pool, TaskRank::command), 0u);
  EXPECT_EQ(helpers_lent_from(pool, TaskRank::display), 0u);
}

}  // namespace
}  // namespace zarvo
