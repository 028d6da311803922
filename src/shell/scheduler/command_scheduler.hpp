#pragma once
// Schedules the program's commands side by side: commands that decode pictures run on the
// process-wide worker pool, within a memory budget; quick commands (EXIF, sidecars, requests the
// dispatcher refuses) have a thread of their own and uploads kUploadsAtOnce threads, so they are
// answered while long decodes run. Commands that touch the same file keep their arrival order.
// Each call is answered exactly once, on the main loop; planning (which reads files) happens on a
// thread of its own, so submitting costs the main loop nothing but a queue push. Below every
// command it runs display work (the page's display copies) on the pool's workers left over.
//
// Commands and display work are one kind of job with a rank: each arrives, is planned on the
// planner's thread, waits until the rules over plans let it start, runs on its lane and finishes
// the same way. Display work is planned and started only while no command waits, in at most half
// the memory budget and never on the pool's last free worker, so a command that arrives finds
// memory and a worker at once.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/command_plan.hpp"
#include "commands/platform/worker_pool.hpp"
#include "shell/scheduler/dispatcher.hpp"

namespace zarvo {

class CommandScheduler {
 public:
  // Hands a closure to the main loop, which runs it later on the main thread.
  using PostToMain = std::function<void(std::function<void()>)>;
  // Reads a request's arguments and plans its command; prepare_command in the program. Nothing
  // for a name that is not a command. What it, or what it prepared, lets out answers the call
  // through the dispatcher's last guard (escaped_exception_answer).
  using Prepare = std::function<std::optional<PreparedCommand>(CommandRequest)>;
  // Called on the main thread with the command's answer, or with nothing for a declined name.
  using OnAnswer = std::function<void(std::optional<CommandAnswer>)>;

  // What the scheduler did, told as it happens to whoever watches it (the tests): a job was planned
  // and waits, a job started or finished, a scan of the waiting jobs ended, or the scheduler
  // stopped taking jobs. Told with the scheduler's lock held: the observer must not call it.
  struct Event {
    enum class Kind : std::uint8_t { planned, started, finished, scanned, stopped };
    Kind kind;
    std::string_view name;  // the command's; empty for display work, a scan and the stop
    std::size_t unstarted;  // the jobs submitted that have not started, after this step
  };
  using Observer = std::function<void(const Event&)>;

  // The program's scheduler: the shared pool and the budget of this machine.
  CommandScheduler(Prepare prepare, PostToMain post_to_main);
  CommandScheduler(Prepare prepare, PostToMain post_to_main, WorkerPool& pool, std::uint64_t memory_budget,
                   Observer observe = nullptr);
  // Waits for the running commands to end (their answers are posted); queued commands and display
  // work are dropped. Display work that is running is not waited for: it only computes an answer
  // nobody waits for any more, and never touches the scheduler once it has gone.
  ~CommandScheduler();
  CommandScheduler(const CommandScheduler&) = delete;
  CommandScheduler& operator=(const CommandScheduler&) = delete;

  void submit(CommandRequest request, OnAnswer on_answer);

  // Work for the page's display. Each part may run on any thread.
  struct DisplayWork {
    std::function<std::uint64_t()> plan_memory;  // may read files: runs on the planner's thread
    std::function<bool()> abandoned;             // asked when it is about to start
    std::function<void()> run;
    std::function<void()> drop;  // instead of run: it was abandoned, or the scheduler ended first
  };
  void submit_display(DisplayWork work);

 private:
  // The order in which arrivals are planned and started: every command before any display work.
  enum class Rank : std::uint8_t { command, display };
  static constexpr std::size_t kRanks = 2;

  struct Job {
    Rank rank = Rank::command;
    bool planned = false;
    CommandPlan plan;
    // A command:
    CommandRequest request;  // until it is prepared
    OnAnswer on_answer;
    std::string name;
    std::function<void(const AnswerDelivery&)> run;  // empty for a name that is not a command
    std::exception_ptr failure;                      // what its preparation let out
    // Display work:
    DisplayWork display;
  };
  using JobPtr = std::shared_ptr<Job>;
  // How a running job finds the scheduler again, if it still exists (display work may outlive
  // it; commands never do).
  struct Lifeline {
    Lifeline(PostToMain post, CommandScheduler* owner) : post_to_main(std::move(post)), scheduler(owner) {}
    const PostToMain post_to_main;
    // Recursive: a job that finishes may start more, which runs at once when its lane has no
    // memory to queue it.
    std::recursive_mutex mutex;
    CommandScheduler* scheduler;
  };

  void arrive(JobPtr job);
  void plan_arrivals();
  // The rank whose arrival is planned next; nothing when none arrived. With mutex_ held.
  std::optional<Rank> next_arrival() const;
  // Plans the job on the planner's thread, once however often it is asked; what that lets out
  // becomes its answer.
  void plan(Job& job);
  // Moves the jobs that may start now from the waiting queues to running_, commands first; with
  // mutex_ held. Out of memory it moves none of a rank and has the planner try again shortly.
  std::vector<JobPtr> take_ready();
  void take_ready_of(Rank rank, std::vector<JobPtr>& starting);
  // Hands the jobs to their lanes; without mutex_ held.
  void launch(const std::vector<JobPtr>& jobs);
  static void run(const std::shared_ptr<Lifeline>& lifeline, const JobPtr& job);
  static void answer_command(const Job& job, const PostToMain& post_to_main);
  static void show_display(const Job& job);
  void finish(const JobPtr& job);
  // The pool's workers that no running job holds; with mutex_ held.
  unsigned free_pool_workers() const;
  // Tells the observer, if any; with mutex_ held.
  void tell(Event::Kind kind, const Job* job = nullptr);

  Prepare prepare_;
  Observer observe_;
  WorkerPool& pool_;
  const std::uint64_t memory_budget_;
  WorkerPool quick_lane_{1};
  WorkerPool upload_lane_{kUploadsAtOnce};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<JobPtr> arrived_[kRanks];  // submitted, not planned yet
  std::list<JobPtr> waiting_[kRanks];   // planned, in arrival order
  std::list<JobPtr> running_;
  bool start_again_ = false;  // a scan for startable jobs found no memory
  bool stopping_ = false;
  std::shared_ptr<Lifeline> lifeline_;
  std::thread planner_thread_;
};

}  // namespace zarvo
