/*
 * Shows queued message boxes one at a time on the owner window, turning each confirm box's OK or
 * Cancel into its reply's answer.
 */
#include "app/dialog_queue.h"

#include "system/wide.h"

namespace keldrin::app {

void DialogQueue::show(Dialog dialog, HWND owner, std::string_view title) {
  waiting_.push_back(std::move(dialog));
  // A call made from inside an open box's message loop only queues its box, and the outer loop
  // shows it next.
  if (showing_) return;
  showing_ = true;
  const std::wstring caption = sys::to_wide(title);
  while (::IsWindow(owner) && !waiting_.empty()) {
    Dialog next = std::move(waiting_.front());
    waiting_.pop_front();
    const int choice = ::MessageBoxW(owner, sys::to_wide(next.text).c_str(), caption.c_str(),
                                     next.reply ? MB_OKCANCEL : MB_OK);
    if (next.reply) next.reply->answer(choice == IDOK);
  }
  showing_ = false;
}

}  // namespace keldrin::app
