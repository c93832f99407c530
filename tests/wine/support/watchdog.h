// Bounds on waiting in the Windows tests. Every test of this executable runs under a watchdog: a
// test that runs past the limit (KELDRIN_TEST_TIME_LIMIT seconds, 120 by default) is ended with a
// message that names it and what its threads were waiting for, so that a hang costs two minutes
// and says where it is instead of stopping the whole run in silence.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

namespace keldrin::test {

// Names what the calling thread waits for while the object lives; the watchdog prints every
// name still alive when it ends a test.
class Waiting {
 public:
  explicit Waiting(std::string what);
  ~Waiting();
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  std::uint64_t id_;
};

// Waits for a process, thread or event; false, with a test failure that names `what`, when the
// bound passes first.
bool wait_for_handle(HANDLE handle, std::chrono::milliseconds bound, std::string_view what);

// Checks `done` every few milliseconds until it holds; false, with a test failure that names
// `what`, when the bound passes first.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds bound,
                std::string_view what);

// Whether the future is ready within the bound; a test failure names `what` when it is not.
template <class T>
bool ready_within(const std::future<T>& future, std::chrono::milliseconds bound,
                  std::string_view what) {
  return poll_until(
      [&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
      bound, what);
}

// Joins a thread whose end the caller has arranged; should it never end, the watchdog names it.
void join(std::thread& thread, std::string_view what);

}  // namespace keldrin::test
