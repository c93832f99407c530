// Runs page commands one at a time on one thread of their own, so the window (or the server)
// keeps answering while a scan or an uninstaller runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace keldrin::app {

class CommandRunner {
 public:
  CommandRunner();
  ~CommandRunner();  // stop()
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // What a job is, for whoever asks what is running: the command's name and the program or item
  // it concerns (may be empty).
  struct Label {
    std::string command;
    std::string detail;
  };

  // Queues a job; jobs run in the order they were queued, never two at once. A job that will not
  // run (the runner stops first) gets `drop` called instead, so its caller still gets an answer.
  void submit(std::function<void()> job, std::function<void()> drop, Label label = {});

  struct Running {
    Label label;
    std::chrono::steady_clock::time_point since;
  };
  struct Status {
    std::optional<Running> running;
    std::size_t waiting = 0;
  };
  // The job under way, if any, and how many wait behind it. Answered at once, from any thread.
  Status status() const;

  // Finishes the command under way, drops the waiting ones and joins the thread; later jobs are
  // dropped at once. Idempotent.
  void stop();

 private:
  void loop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  struct Job {
    std::function<void()> run;
    std::function<void()> drop;
    Label label;
  };
  std::deque<Job> jobs_;
  std::optional<Running> running_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace keldrin::app
