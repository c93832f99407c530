/*
 * Runs queued jobs one at a time on a single worker thread started at construction: submit()
 * appends under the mutex and wakes the worker, loop() takes the front job, records it as running
 * for status(), runs it outside the lock and clears the record.
 */
#include "app/command_runner.h"

#include <utility>

namespace keldrin::app {

// worker_ is declared last, so the mutex, queue and flags exist before loop() starts.
CommandRunner::CommandRunner() : worker_([this] { loop(); }) {}

CommandRunner::~CommandRunner() {
  stop();
}

void CommandRunner::stop() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped = std::exchange(jobs_, {});
  }
  wake_.notify_all();
  // Outside the lock: a drop may answer through code that submits again.
  for (Job& job : dropped) {
    if (job.drop) job.drop();
  }
  if (worker_.joinable()) worker_.join();
}

void CommandRunner::submit(std::function<void()> job, std::function<void()> drop, Label label) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      jobs_.push_back({std::move(job), std::move(drop), std::move(label)});
      wake_.notify_one();
      return;
    }
  }
  if (drop) drop();
}

CommandRunner::Status CommandRunner::status() const {
  std::lock_guard lock(mutex_);
  return Status{running_, jobs_.size()};
}

void CommandRunner::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Queued jobs need not run here: stop() has already taken them and answers each through its
      // drop.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      running_ = Running{std::move(job.label), std::chrono::steady_clock::now()};
    }
    // Unlocked, so status() and submit() answer at once while a long job runs.
    job.run();
    std::lock_guard lock(mutex_);
    running_.reset();
  }
}

}  // namespace keldrin::app
