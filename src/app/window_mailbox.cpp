#include "app/window_mailbox.h"

#include <utility>

namespace keldrin::app {

void WindowMailbox::open(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
}

bool WindowMailbox::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (window_ == nullptr) return false;
  tasks_.push_back(std::move(task));
  // If the post fails (a full queue), the task still runs with the next one.
  ::PostMessageW(window_, kRunTasksMessage, 0, 0);
  return true;
}

std::function<void()> WindowMailbox::take() {
  std::lock_guard lock(mutex_);
  if (tasks_.empty()) return nullptr;
  std::function<void()> task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

std::deque<std::function<void()>> WindowMailbox::close() {
  std::lock_guard lock(mutex_);
  window_ = nullptr;
  return std::exchange(tasks_, {});
}

}  // namespace keldrin::app
