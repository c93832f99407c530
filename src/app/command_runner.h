// Runs page commands one at a time on one thread of their own, so the window (or the server)
// keeps answering while a scan or an uninstaller runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace keldrin::app {

class CommandRunner {
 public:
  CommandRunner();
  ~CommandRunner();  // stop()
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Queues a job; jobs run in the order they were queued, never two at once. A job that will not
  // run (the runner stops first) gets `drop` called instead, so its caller still gets an answer.
  void submit(std::function<void()> job, std::function<void()> drop);

  // Finishes the command under way, drops the waiting ones and joins the thread; later jobs are
  // dropped at once. Idempotent.
  void stop();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  struct Job {
    std::function<void()> run;
    std::function<void()> drop;
  };
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace keldrin::app
