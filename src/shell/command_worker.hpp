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
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commands/platform/worker_pool.hpp"
#include "shell/command_plan.hpp"
#include "shell/dispatcher.hpp"

namespace zarvo {

class CommandWorker {
 public:
  // Hands a closure to the main loop, which runs it later on the main thread.
  using PostToMain = std::function<void(std::function<void()>)>;
  // The command function; dispatch_command in the program.
  using Dispatch = std::function<bool(CommandRequest, const AnswerDelivery&)>;
  // Called on the main thread with the command's answer, or with nothing for a declined name.
  using OnAnswer = std::function<void(std::optional<CommandAnswer>)>;
  // The rules of one request; plan_command in the program.
  using Planner = std::function<CommandPlan(const CommandRequest&)>;

  // The program's scheduler: the shared pool, plan_command, and the budget of this machine.
  CommandWorker(Dispatch dispatch, PostToMain post_to_main);
  CommandWorker(Dispatch dispatch, PostToMain post_to_main, Planner planner, WorkerPool& pool,
                std::uint64_t memory_budget);
  // Waits for the running commands to end (their answers are posted); queued ones are dropped.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  void submit(CommandRequest request, OnAnswer on_answer);

 private:
  struct Job {
    CommandRequest request;
    OnAnswer on_answer;
    CommandPlan plan;
  };
  using JobPtr = std::shared_ptr<Job>;

  void plan_arrivals();
  // Moves the jobs that may start now from waiting_ to running_; with mutex_ held. Out of memory
  // it moves none and has the planner try again shortly.
  std::vector<JobPtr> take_ready();
  // Hands the jobs to their lanes; without mutex_ held.
  void launch(const std::vector<JobPtr>& jobs);
  void run(const JobPtr& job);
  void finish(const JobPtr& job);

  Dispatch dispatch_;
  PostToMain post_to_main_;
  Planner planner_;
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
