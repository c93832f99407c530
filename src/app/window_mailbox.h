// Work for the window's thread, posted from any thread: the command thread's answers, message
// boxes, addresses to open. Once the window is gone, posts are refused and the task is dropped.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace keldrin::app {

// Tells the window that its mailbox holds tasks.
inline constexpr UINT kRunTasksMessage = WM_APP + 1;

class WindowMailbox {
 public:
  void open(HWND window);
  // False when the window is gone; the task is then dropped (destroyed) by the caller.
  bool post(std::function<void()> task);
  // The oldest waiting task, or an empty function.
  std::function<void()> take();
  // Refuses further posts; the caller destroys what was left, outside the lock.
  std::deque<std::function<void()>> close();

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace keldrin::app
