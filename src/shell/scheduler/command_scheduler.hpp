#pragma once
// Schedules the program's commands side by side: commands that decode pictures run on the
// process-wide worker pool, within a memory budget; uploads and quick commands (EXIF, sidecars,
// requests the dispatcher refuses) each have a thread of their own, so they are answered while
// long decodes run. Commands that touch the same file keep their arrival order. Each call is
// answered exactly once, on the main loop; planning (which reads files) happens on a thread of
// its own, so submitting costs the main loop nothing but a queue push.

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
  // Waits for the running commands to end (their answers are posted); queued ones are dropped.
  ~CommandScheduler();
  CommandScheduler(const CommandScheduler&) = delete;
  CommandScheduler& operator=(const CommandScheduler&) = delete;

  void submit(CommandRequest request, OnAnswer on_answer);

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

  void plan_arrivals();
  // Reads the job's arguments and plans it, once; what that lets out becomes its answer.
  void prepare(Job& job);
  // Moves the jobs that may start now from waiting_ to running_; with mutex_ held. Out of memory
  // it moves none and has the planner try again shortly.
  std::vector<JobPtr> take_ready();
  // Hands the jobs to their lanes; without mutex_ held.
  void launch(const std::vector<JobPtr>& jobs);
  void run(const JobPtr& job);
  void finish(const JobPtr& job);

  Prepare prepare_;
  PostToMain post_to_main_;
  WorkerPool& pool_;
  const std::uint64_t memory_budget_;
  WorkerPool quick_lane_{1};
  WorkerPool upload_lane_{1};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<JobPtr> arrived_;  // submitted, not planned yet
  std::list<JobPtr> waiting_;   // planned, in arrival order
  std::list<JobPtr> running_;
  unsigned pool_running_ = 0;
  bool start_again_ = false;  // a scan for startable jobs found no memory
  bool stopping_ = false;
  std::thread planner_thread_;
};

}  // namespace zarvo
