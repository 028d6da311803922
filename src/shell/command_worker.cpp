/*
 * Runs submitted commands one at a time on a single named thread. submit queues a job under the
 * mutex, and run takes the front job, dispatches it off the main thread and posts its answer
 * there. busy_ is cleared only inside that posted closure, after on_answer has run, so the next
 * job starts only once the previous answer has reached the main loop.
 */
#include "shell/command_worker.hpp"

#include <optional>
#include <pthread.h>

namespace zarvo {

CommandWorker::CommandWorker(Dispatch dispatch, PostToMain post_to_main)
    : dispatch_(std::move(dispatch)), post_to_main_(std::move(post_to_main)), thread_([this] { run(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CommandWorker::submit(CommandRequest request, OnAnswer on_answer) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Job{std::move(request), std::move(on_answer)});
  }
  wake_.notify_all();
}

void CommandWorker::run() {
  pthread_setname_np(pthread_self(), "zarvo-commands");
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || (!busy_ && !queue_.empty()); });
      // Checked before the queue, so jobs still queued at shutdown are dropped without an answer.
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    std::optional<CommandAnswer> answer;
    const bool handled = dispatch_(std::move(job.request), [&answer](CommandAnswer a) { answer = std::move(a); });
    if (!handled) answer.reset();
    post_to_main_([this, on_answer = std::move(job.on_answer), answer = std::move(answer)]() mutable {
      on_answer(std::move(answer));
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      wake_.notify_all();
    });
  }
}

}  // namespace zarvo
