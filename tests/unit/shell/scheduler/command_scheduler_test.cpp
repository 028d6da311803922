#include "shell/scheduler/command_scheduler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A main loop of our own: tasks posted from the scheduler run when the test pumps them.
class FakeMainLoop {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_all();
  }
  // Runs one posted task, waiting for it up to five seconds.
  bool run_one() {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_for(lock, 5s, [this] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }
  std::size_t posted() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// What the fake commands did, in the order they did it, and how many ran at once.
class Log {
 public:
  void start(const std::string& name, std::uint64_t memory) {
    std::lock_guard lock(mutex_);
    events_.push_back("start " + name);
    ++running_;
    memory_ += memory;
    most_running_ = std::max(most_running_, running_);
    most_memory_ = std::max(most_memory_, memory_);
    changed_.notify_all();
  }
  void end(const std::string& name, std::uint64_t memory) {
    std::lock_guard lock(mutex_);
    events_.push_back("end " + name);
    --running_;
    memory_ -= memory;
    changed_.notify_all();
  }
  // Blocks until `count` commands run at once or five seconds have passed; true when they did.
  bool wait_running(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return running_ >= count; });
  }
  // Blocks until `event` was logged (at `from` or later) or five seconds have passed; true when it was.
  bool wait_for(const std::string& event, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] {
      return std::find(events_.begin() + static_cast<std::ptrdiff_t>(std::min(from, events_.size())),
                       events_.end(), event) != events_.end();
    });
  }
  // Blocks until `event` was logged `count` times or five seconds have passed; true when it was.
  bool wait_count(const std::string& event, std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] {
      return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event)) >= count;
    });
  }
  void note(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void wait_released() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_; });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t position(const std::string& event) {
    const auto all = events();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), event) - all.begin());
  }
  // Asked of one look at the log: the scheduler's own events may be added while a test reads it.
  bool has(const std::string& event) {
    const auto all = events();
    return std::find(all.begin(), all.end(), event) != all.end();
  }
  int most_running() {
    std::lock_guard lock(mutex_);
    return most_running_;
  }
  std::uint64_t most_memory() {
    std::lock_guard lock(mutex_);
    return most_memory_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  int running_ = 0, most_running_ = 0;
  std::uint64_t memory_ = 0, most_memory_ = 0;
  bool released_ = false;
};

// A scheduler over a pool of its own with fake commands: each request's name picks its plan (the
// part before '#'); the command logs its start and end and answers with its name. Commands named
// "held..." wait until the test releases them. What the scheduler tells goes into the same log:
// "planned NAME", "launched NAME", "finished NAME" ("display" for display work), "scan leaves N"
// (N jobs not started after a scan) and "stopped".
struct Fixture {
  // The scheduler's memory budget is 1000 bytes.
  explicit Fixture(unsigned workers, std::map<std::string, CommandPlan> given_plans = {})
      : pool(workers), plans(std::move(given_plans)) {}

  std::optional<PreparedCommand> prepare(const CommandRequest& request) {
    if (request.name.starts_with("unplannable")) throw std::runtime_error("no plan");
    if (request.name.starts_with("declined")) return std::nullopt;
    const CommandPlan plan = plan_of(request);
    return PreparedCommand{plan, [this, name = request.name, memory = plan.memory](
                                     const AnswerDelivery& deliver) { run(name, memory, deliver); }};
  }
  void run(const std::string& name, std::uint64_t memory, const AnswerDelivery& deliver) {
    log.start(name, memory);
    if (name.starts_with("lender"))
      lend_every_idle_worker_until("start quick");
    else if (name.starts_with("held"))
      log.wait_released();
    else
      std::this_thread::sleep_for(10ms);
    log.end(name, memory);
    if (name.starts_with("throw")) throw std::runtime_error("bad state");
    if (name.starts_with("raise")) throw 42;
    deliver({true, "\"" + name + "\""});
  }
  // Lends every other worker of the pool to helpers that work in slices until the command is done,
  // and give their worker back sooner when the pool has a task waiting; the command is done when
  // `event` was logged (or five seconds have passed).
  void lend_every_idle_worker_until(const std::string& event) {
    std::atomic<bool> done = false;
    const auto slices = [this, &done] {
      while (!done && !pool.task_waiting()) std::this_thread::sleep_for(1ms);
    };
    std::vector<std::unique_ptr<HelperTeam>> teams;
    unsigned lent = 0;
    while (lent + 1 < pool.size()) {  // a worker only just started may not wait for tasks yet
      teams.push_back(std::make_unique<HelperTeam>(pool, pool.size() - 1 - lent, slices, [] {}));
      lent += teams.back()->size();
    }
    log.note("lent");
    log.wait_for(event);
    done = true;
  }
  CommandPlan plan_of(const CommandRequest& request) const {
    const auto found = plans.find(request.name.substr(0, request.name.find('#')));
    return found == plans.end() ? CommandPlan{CommandLane::pool, {}, {}, 0} : found->second;
  }

  WorkerPool pool;
  std::map<std::string, CommandPlan> plans;
  Log log;
  FakeMainLoop loop;
  std::vector<std::string> answers;
  std::thread::id main_thread = std::this_thread::get_id();
  std::unique_ptr<CommandScheduler> scheduler = std::make_unique<CommandScheduler>(
      [this](CommandRequest r) { return prepare(r); },
      [this](std::function<void()> task) { loop.post(std::move(task)); }, pool, 1000,
      [this](const CommandScheduler::Event& event) { log.note(told(event)); });

  static std::string told(const CommandScheduler::Event& event) {
    using Kind = CommandScheduler::Event::Kind;
    const std::string name = event.name.empty() ? "display" : std::string(event.name);
    switch (event.kind) {
      case Kind::planned:
        return "planned " + name;
      case Kind::started:
        return "launched " + name;
      case Kind::finished:
        return "finished " + name;
      case Kind::scanned:
        return "scan leaves " + std::to_string(event.unstarted);
      case Kind::stopped:
        return "stopped";
    }
    return "?";
  }

  void submit(const std::string& name) {
    scheduler->submit({name, JsonBody{"{}"}}, [this](std::optional<CommandAnswer> answer) {
      EXPECT_EQ(std::this_thread::get_id(), main_thread);
      answers.push_back(answer ? answer->json : "declined");
    });
  }
  void deliver_all(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(loop.run_one()) << "answer " << i << " never came";
  }
};

CommandPlan pool_plan(std::vector<std::string> writes, std::uint64_t memory = 0) {
  return CommandPlan{CommandLane::pool, {}, std::move(writes), memory};
}

TEST(CommandScheduler, IndependentCommandsRunSideBySideOnEveryWorker) {
  Fixture f(4);
  for (int i = 0; i < 6; ++i) f.submit("held#" + std::to_string(i));
  // Once the scheduler has looked at all six, two wait: never more than the pool's workers run.
  ASSERT_TRUE(f.log.wait_for("scan leaves 2"));
  EXPECT_TRUE(f.log.wait_running(4));
  EXPECT_EQ(f.log.most_running(), 4);
  EXPECT_EQ(f.loop.posted(), 0u);
  f.log.release();
  f.deliver_all(6);
  EXPECT_EQ(f.answers.size(), 6u);
}

TEST(CommandScheduler, CommandsWritingTheSameFileRunInArrivalOrder) {
  Fixture f(4, {{"held-a", pool_plan({"a.proxy.webp"})}, {"other", pool_plan({"b.proxy.webp"})}});
  for (const char* name : {"held-a#1", "held-a#2", "other", "held-a#3"}) f.submit(name);
  // The command on another file is not held behind them.
  ASSERT_TRUE(f.log.wait_for("end other"));
  EXPECT_FALSE(f.log.has("start held-a#2"));
  f.log.release();
  f.deliver_all(4);
  EXPECT_LT(f.log.position("end held-a#1"), f.log.position("start held-a#2"));
  EXPECT_LT(f.log.position("end held-a#2"), f.log.position("start held-a#3"));
  EXPECT_THAT(f.answers, UnorderedElementsAre("\"held-a#1\"", "\"held-a#2\"", "\"other\"", "\"held-a#3\""));
}

TEST(CommandScheduler, MemoryAdmissionKeepsTheBudgetAndALargeCommandRunsAlone) {
  Fixture f(8, {{"medium", pool_plan({}, 400)}, {"huge", pool_plan({}, 1500)}});
  for (const char* name : {"medium#1", "medium#2", "medium#3", "huge", "medium#4", "medium#5"})
    f.submit(name);
  f.deliver_all(6);
  EXPECT_LE(f.log.most_memory(), 1500u);
  const auto events = f.log.events();
  // While the large command runs, no other starts or ends.
  const std::size_t start = f.log.position("start huge"), end = f.log.position("end huge");
  ASSERT_LT(start, events.size());
  EXPECT_EQ(end, start + 1);
  // The large command was not passed by the ones after it.
  EXPECT_LT(end, f.log.position("start medium#4"));
}

TEST(CommandScheduler, EveryCallIsAnsweredOnceEvenWhenTheCommandThrows) {
  Fixture f(2);
  for (const char* name : {"throw", "raise", "declined", "unplannable", "fine"}) f.submit(name);
  f.deliver_all(5);
  EXPECT_THAT(f.answers, UnorderedElementsAre("\"Command `throw` failed: bad state\"",
                                              "\"Command `raise` failed with an unknown error\"", "declined",
                                              "\"Command `unplannable` failed: no plan\"", "\"fine\""));
  // A job finishes after its answer is posted: once all five have, nothing was answered twice.
  for (const char* name : {"throw", "raise", "declined", "unplannable", "fine"})
    ASSERT_TRUE(f.log.wait_for(std::string("finished ") + name));
  EXPECT_EQ(f.loop.posted(), 0u);
}

TEST(CommandScheduler, QuickCommandsAnswerWhileEveryWorkerIsBusy) {
  Fixture f(2, {{"exif", CommandPlan{CommandLane::quick, {"a.jpg"}, {}, 0}}});
  for (const char* name : {"held#1", "held#2", "held#3"}) f.submit(name);
  ASSERT_TRUE(f.log.wait_running(2));
  f.submit("exif");
  ASSERT_TRUE(f.loop.run_one());
  EXPECT_THAT(f.answers, ElementsAre("\"exif\""));
  f.log.release();
  f.deliver_all(3);
}

TEST(CommandScheduler, ACommandArrivingLaterStartsWhileAnotherHoldsEveryIdleWorkerAsItsHelpers) {
  Fixture f(4);
  f.submit("lender");
  ASSERT_TRUE(f.log.wait_for("lent"));
  f.submit("quick");
  f.deliver_all(2);
  EXPECT_LT(f.log.position("start quick"), f.log.position("end lender"));
}

TEST(CommandScheduler, ClosingAnswersTheRunningCommandsAndDropsTheQueuedOnes) {
  Fixture f(2);
  for (const char* name : {"held-first", "held-second", "held-third", "held-fourth"}) f.submit(name);
  ASSERT_TRUE(f.log.wait_running(2));
  std::thread closer([&] { f.scheduler.reset(); });
  ASSERT_TRUE(f.log.wait_for("stopped"));  // the window closes while both still run
  f.log.release();
  closer.join();
  f.deliver_all(2);
  EXPECT_THAT(f.answers, UnorderedElementsAre("\"held-first\"", "\"held-second\""));
  EXPECT_FALSE(f.log.has("start held-third"));
  EXPECT_EQ(f.loop.posted(), 0u);
}

// Display work that logs "copy NAME" as it starts and ends, holding `memory`; a name starting with
// "held" waits for `release`. Dropped, it logs "dropped NAME".
CommandScheduler::DisplayWork display_copy(Fixture& f, const std::string& name,
                                           std::shared_future<void> release, std::uint64_t memory = 0,
                                           bool abandoned = false) {
  return {[memory] { return memory; }, [abandoned] { return abandoned; },
          [&f, name, release, memory] {
            f.log.start("copy " + name, memory);
            if (name.starts_with("held")) release.wait();
            f.log.end("copy " + name, memory);
          },
          [&f, name] { f.log.note("dropped " + name); }};
}

TEST(CommandScheduler, DisplayWorkRunsBelowEveryCommandAndLeavesAWorkerFree) {
  Fixture f(4);
  std::promise<void> release_first, release_rest;
  const std::shared_future<void> first = release_first.get_future().share();
  const std::shared_future<void> rest = release_rest.get_future().share();
  for (int i = 0; i < 10; ++i)
    f.scheduler->submit_display(display_copy(f, "held#" + std::to_string(i), i < 3 ? first : rest));
  // Once the scheduler has looked at all ten, three run: the fourth worker stays free for commands.
  ASSERT_TRUE(f.log.wait_for("scan leaves 7"));
  ASSERT_TRUE(f.log.wait_running(3));
  EXPECT_EQ(f.log.most_running(), 3);
  // A command starts at once on that worker; the next one takes the first worker a copy gives back,
  // before the copies still queued.
  f.submit("held-command#1");
  ASSERT_TRUE(f.log.wait_for("start held-command#1"));
  f.submit("held-command#2");
  ASSERT_TRUE(f.log.wait_for("scan leaves 8", f.log.position("planned held-command#2")));
  release_first.set_value();
  ASSERT_TRUE(f.log.wait_for("start held-command#2"));
  // When the three copies have finished, the two commands and one copy hold the three workers
  // left to display work and commands.
  ASSERT_TRUE(f.log.wait_count("finished display", 3));
  ASSERT_TRUE(f.log.wait_for("start copy held#3"));
  const auto events = f.log.events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& event) { return event.starts_with("start copy"); }),
            4);
  // The first worker given back went to the command.
  const auto given_back = std::find(events.begin(), events.end(), "finished display");
  EXPECT_EQ(*std::find_if(given_back, events.end(),
                          [](const std::string& event) { return event.starts_with("launched"); }),
            "launched held-command#2");
  release_rest.set_value();
  f.log.release();
  f.deliver_all(2);
  ASSERT_TRUE(f.log.wait_for("end copy held#9"));
}

TEST(CommandScheduler, DisplayWorkHoldsAtMostHalfTheBudgetSoACommandStartsAtOnce) {
  Fixture f(8, {{"held-half", pool_plan({}, 500)}});
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 3; ++i)
    f.scheduler->submit_display(display_copy(f, "held#" + std::to_string(i), released, 250));
  ASSERT_TRUE(f.log.wait_for("scan leaves 1"));
  ASSERT_TRUE(f.log.wait_running(2));
  EXPECT_EQ(f.log.most_memory(), 500u);
  // The copies still run: the command finds its memory and a worker.
  f.submit("held-half");
  ASSERT_TRUE(f.log.wait_for("start held-half"));
  EXPECT_FALSE(f.log.has("end copy held#0"));
  EXPECT_EQ(f.log.most_memory(), 1000u);
  release.set_value();
  f.log.release();
  f.deliver_all(1);
  ASSERT_TRUE(f.log.wait_for("end copy held#2"));
  EXPECT_LE(f.log.most_memory(), 1000u);
}

TEST(CommandScheduler, DisplayWorkKeepsTheMemoryBudget) {
  Fixture f(4, {{"medium", pool_plan({}, 600)}});
  const std::shared_future<void> none = std::promise<void>().get_future().share();
  for (int i = 0; i < 3; ++i) f.scheduler->submit_display(display_copy(f, std::to_string(i), none, 600));
  f.submit("medium");
  f.deliver_all(1);
  ASSERT_TRUE(f.log.wait_for("end copy 2"));
  EXPECT_LE(f.log.most_memory(), 1000u);
}

TEST(CommandScheduler, ClosingDropsQueuedDisplayWorkAndDoesNotWaitForTheRunningOne) {
  Fixture f(2);  // one worker for display work
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  f.scheduler->submit_display(display_copy(f, "held-running", released));
  ASSERT_TRUE(f.log.wait_for("start copy held-running"));
  f.scheduler->submit_display(display_copy(f, "queued", released));
  // Closing does not wait for the copy that runs: nobody waits for its answer any more.
  std::thread closer([&] { f.scheduler.reset(); });
  ASSERT_TRUE(f.log.wait_for("dropped queued"));
  closer.join();
  release.set_value();
  ASSERT_TRUE(f.log.wait_for("end copy held-running"));
  EXPECT_FALSE(f.log.has("start copy queued"));
}

TEST(CommandScheduler, AbandonedDisplayWorkIsDroppedWhenItsTurnComes) {
  Fixture f(2);
  const std::shared_future<void> none = std::promise<void>().get_future().share();
  f.scheduler->submit_display(display_copy(f, "abandoned", none, 0, true));
  f.scheduler->submit_display(display_copy(f, "wanted", none));
  ASSERT_TRUE(f.log.wait_for("end copy wanted"));
  EXPECT_FALSE(f.log.has("start copy abandoned"));
  EXPECT_TRUE(f.log.has("dropped abandoned"));
}

}  // namespace
}  // namespace zarvo
