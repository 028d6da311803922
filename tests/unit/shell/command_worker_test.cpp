/*
 * Tests CommandWorker. It takes submitted commands, runs each through the dispatch function on
 * another thread, and hands each answer back through a post function, which here queues it on
 * FakeMainLoop. The test pins the order the worker keeps: a command starts only after every
 * earlier answer has been delivered on the main thread. A dispatch that returns false reaches its
 * callback as an empty optional.
 */
#include "shell/command_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zarvo {
namespace {

// A main loop of our own: tasks posted from the worker run when the test pumps them.
class FakeMainLoop {
 public:
  // Called from the worker thread. The lock guards tasks_ against run_one on the test thread, and
  // the notify wakes a run_one that is waiting.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_all();
  }
  // Runs one posted task, waiting for it up to a second.
  bool run_one() {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The predicate form rechecks the queue after spurious wakeups. Returning false after a
      // second with no task lets ASSERT_TRUE fail rather than hang the test.
      if (!ready_.wait_for(lock, std::chrono::seconds(1), [this] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs outside the lock, so it can post further tasks without deadlocking on the same
    // mutex.
    task();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

TEST(CommandWorker, RunsOneCommandAtATimeInArrivalOrder) {
  FakeMainLoop loop;
  std::atomic<int> delivered{0};
  std::atomic<int> running{0};
  std::vector<std::string> started;
  std::mutex started_mutex;
  std::vector<int> delivered_before_start;
  const auto dispatch = [&](CommandRequest request, const AnswerDelivery& deliver) {
    // fetch_add returning 0 shows no other dispatch is running at the same moment.
    EXPECT_EQ(running.fetch_add(1), 0);
    {
      std::lock_guard lock(started_mutex);
      started.push_back(request.name);
      // Records how many answers had been delivered when this command started. The expected {0, 1,
      // 2} shows each start waits for all earlier deliveries.
      delivered_before_start.push_back(delivered.load());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running.fetch_sub(1);
    // Returning false without calling deliver is the decline case; the submit callback then gets
    // an empty optional and records "declined".
    if (request.name == "nope") return false;
    deliver({true, "\"" + request.name + "\""});
    return true;
  };
  std::vector<std::string> answers;
  {
    CommandWorker worker(dispatch, [&loop](std::function<void()> task) { loop.post(std::move(task)); });
    const auto main_thread = std::this_thread::get_id();
    for (const char* name : {"first", "nope", "third"}) {
      worker.submit({name, JsonBody{"{}"}}, [&, main_thread](std::optional<CommandAnswer> answer) {
        EXPECT_EQ(std::this_thread::get_id(), main_thread);
        answers.push_back(answer ? answer->json : "declined");
        ++delivered;
      });
    }
    // The second command waits for the first answer to be delivered, however long that takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
      std::lock_guard lock(started_mutex);
      EXPECT_EQ(started, std::vector<std::string>{"first"});
    }
    // Each run_one delivers one answer, which lets the next command start; three rounds drain all
    // three.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.run_one());
  }
  EXPECT_EQ(started, (std::vector<std::string>{"first", "nope", "third"}));
  EXPECT_EQ(delivered_before_start, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(answers, (std::vector<std::string>{"\"first\"", "declined", "\"third\""}));
}

}  // namespace
}  // namespace zarvo
