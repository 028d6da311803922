#pragma once
// Schedules the program's commands side by side: commands that decode pictures run on the
// process-wide worker pool, within a memory budget; quick commands (EXIF, sidecars, requests the
// dispatcher refuses) have a thread of their own and uploads kUploadsAtOnce threads, so they are
// answered while long decodes run. Commands that touch the same file keep their arrival order.
// Each call is answered exactly once, on the main loop; planning (which reads files) happens on a
// thread of its own, so submitting costs the main loop nothing but a queue push. Below every
// command it runs display work (the page's display copies) on the pool's workers left over.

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
#include <thread>
#include <vector>

#include "commands/command_plan.hpp"
#include "commands/http/http_put.hpp"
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

  // The program's scheduler: the shared pool and the budget of this machine.
  CommandScheduler(Prepare prepare, PostToMain post_to_main);
  CommandScheduler(Prepare prepare, PostToMain post_to_main, WorkerPool& pool, std::uint64_t memory_budget);
  // Waits for the running commands to end (their answers are posted); queued commands and display
  // work are dropped. Display work that is running is not waited for: it only computes an answer
  // nobody waits for any more, and never touches the scheduler once it has gone.
  ~CommandScheduler();
  CommandScheduler(const CommandScheduler&) = delete;
  CommandScheduler& operator=(const CommandScheduler&) = delete;

  void submit(CommandRequest request, OnAnswer on_answer);

  // Work for the page's display: it starts only while no command waits to be planned or started,
  // never on the pool's last free worker (a command that arrives finds one), and within the same
  // memory budget as the commands. Each part may run on any thread.
  struct DisplayWork {
    std::function<std::uint64_t()> plan_memory;  // may read files: runs on the planner's thread
    std::function<bool()> abandoned;             // asked when it is about to start
    std::function<void()> run;
    std::function<void()> drop;  // instead of run: it was abandoned, or the scheduler ended first
  };
  void submit_display(DisplayWork work);

 private:
  struct Job {
    CommandRequest request;  // until it is prepared
    OnAnswer on_answer;
    std::string name;
    CommandPlan plan;
    std::function<void(const AnswerDelivery&)> run;  // empty for a name that is not a command
    bool prepared = false;
    std::exception_ptr failure;  // what its preparation let out
  };
  using JobPtr = std::shared_ptr<Job>;
  struct DisplayJob {
    DisplayWork work;
    CommandPlan plan;  // a pool worker and its memory
  };
  using DisplayJobPtr = std::shared_ptr<DisplayJob>;
  // How running display work finds the scheduler again, if it still exists.
  struct Lifeline {
    // Recursive: display work that finishes may start more, which runs at once when the pool has
    // no memory to queue it.
    std::recursive_mutex mutex;
    CommandScheduler* scheduler = nullptr;
  };

  void plan_arrivals();
  // Reads the job's arguments and plans it, once; what that lets out becomes its answer.
  void prepare(Job& job);
  // Moves the jobs that may start now from waiting_ to running_; with mutex_ held. Out of memory
  // it moves none and has the planner try again shortly.
  std::vector<JobPtr> take_ready();
  // Moves the display work that may start now, after the commands took theirs; with mutex_ held.
  std::vector<DisplayJobPtr> take_ready_display();
  // Hands the jobs to their lanes; without mutex_ held.
  void launch(const std::vector<JobPtr>& jobs);
  void launch_display(const std::vector<DisplayJobPtr>& jobs);
  void run(const JobPtr& job);
  void finish(const JobPtr& job);
  void finish_display(const DisplayJobPtr& job);
  static void run_display(const std::shared_ptr<Lifeline>& lifeline, const DisplayJobPtr& job);
  // Starts what may start now; with mutex_ held, launched after it is released.
  struct Starting {
    std::vector<JobPtr> commands;
    std::vector<DisplayJobPtr> display;
  };
  Starting take_all_ready();
  void launch_all(const Starting& starting);

  Prepare prepare_;
  PostToMain post_to_main_;
  WorkerPool& pool_;
  const std::uint64_t memory_budget_;
  WorkerPool quick_lane_{1};
  WorkerPool upload_lane_{kUploadsAtOnce};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<JobPtr> arrived_;  // submitted, not planned yet
  std::list<JobPtr> waiting_;   // planned, in arrival order
  std::list<JobPtr> running_;
  std::deque<DisplayJobPtr> display_arrived_;  // submitted, its memory not planned yet
  std::deque<DisplayJobPtr> display_waiting_;
  std::list<DisplayJobPtr> display_running_;
  unsigned pool_running_ = 0;  // commands and display work on the pool
  bool start_again_ = false;   // a scan for startable jobs found no memory
  bool stopping_ = false;
  std::shared_ptr<Lifeline> lifeline_ = std::make_shared<Lifeline>();
  std::thread planner_thread_;
};

}  // namespace zarvo
