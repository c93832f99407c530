// The page's alert and confirm boxes, shown one at a time on the window's thread.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace keldrin::app {

// A yes/no answer given once: a confirm box's, or whether an address opened. One that is never
// given (the window closed first, the task was dropped) answers false, so every question gets
// exactly one answer.
class BoolReply {
 public:
  explicit BoolReply(std::function<void(bool)> done) : done_(std::move(done)) {}
  BoolReply(const BoolReply&) = delete;
  BoolReply& operator=(const BoolReply&) = delete;
  ~BoolReply() { answer(false); }
  void answer(bool ok) {
    if (std::function<void(bool)> done = std::exchange(done_, nullptr)) done(ok);
  }

 private:
  std::function<void(bool)> done_;
};

struct Dialog {
  std::string text;
  std::shared_ptr<BoolReply> reply;  // empty for an alert
};

class DialogQueue {
 public:
  // Queues a box and shows the waiting ones, owned by `owner`. A box's own message loop may
  // deliver the next request, which waits in the queue until this one is closed.
  void show(Dialog dialog, HWND owner, std::string_view title);
  // Drops the boxes not shown yet; their questions answer false.
  void clear() { waiting_.clear(); }

 private:
  std::deque<Dialog> waiting_;
  bool showing_ = false;
};

}  // namespace keldrin::app
