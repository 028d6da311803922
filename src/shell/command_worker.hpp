#pragma once
// Runs the program's commands on one worker thread, strictly one at a time in arrival order: the
// next command starts only after the previous answer was delivered on the main loop. The window
// keeps painting while a decode or an upload runs.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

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

  CommandWorker(Dispatch dispatch, PostToMain post_to_main);
  // Waits for the running command to end; commands still queued are dropped.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  void submit(CommandRequest request, OnAnswer on_answer);

 private:
  struct Job {
    CommandRequest request;
    OnAnswer on_answer;
  };
  void run();

  Dispatch dispatch_;
  PostToMain post_to_main_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool busy_ = false;  // a command ran and its answer is not yet delivered
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zarvo
