/*
 * Ends any test that runs past a time limit, printing what its threads were waiting for. One
 * shared State, guarded by one mutex, is updated by a gtest listener on test start and end, by
 * each Waiting object while it lives, and is read by a single detached thread that checks once a
 * second. The listener is installed by a static initializer, and the thread is started lazily at
 * the first test start. The bounded-wait helpers register a Waiting so that a hang inside them is
 * named when the watchdog fires.
 */
#include "wine/support/watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace keldrin::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// "90" gives 90 s; "90s", "0", negative or unparsable text fall back to 120 s, since the whole
// string must be a positive number.
std::chrono::seconds time_limit() {
  if (const char* text = std::getenv("KELDRIN_TEST_TIME_LIMIT")) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && seconds > 0) return std::chrono::seconds(seconds);
  }
  return 120s;
}

// Shared by the listener, the watchdog's thread and every Waiting; never destroyed, so the
// thread can still use it while the process ends.
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::string test;  // empty between tests
  Clock::time_point started;
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, std::string> waits;  // by id, oldest first
  bool thread_started = false;
};

State& state() {
  // Allocated once and leaked on purpose-free grounds stated above: a static object would be
  // destroyed at exit while the detached thread may still lock it.
  static State* const shared = new State;
  return *shared;
}

// Called with the mutex held, so the printed test name and waits cannot change mid-report; stdout
// is flushed first so test output appears before the message.
[[noreturn]] void end_overdue_test(const State& s, std::chrono::seconds limit) {
  std::fflush(stdout);
  std::fprintf(stderr, "\n[ WATCHDOG ] %s has run for more than %lld s and is ended.\n",
               s.test.c_str(), static_cast<long long>(limit.count()));
  if (s.waits.empty()) {
    std::fprintf(stderr, "[ WATCHDOG ] It named nothing it was waiting for.\n");
  }
  // The map is keyed by increasing ids, so waits print in the order they began.
  for (const auto& [id, what] : s.waits) {
    std::fprintf(stderr, "[ WATCHDOG ] It was waiting for: %s\n", what.c_str());
  }
  std::fflush(stderr);
  // Not ExitProcess: a thread stuck in a wait may hold a lock that the exit would need.
  ::TerminateProcess(::GetCurrentProcess(), 3);
  // Only reached if TerminateProcess returns; it satisfies [[noreturn]] and still ends the
  // process.
  std::abort();
}

void watch() {
  const std::chrono::seconds limit = time_limit();
  State& s = state();
  std::unique_lock lock(s.mutex);
  for (;;) {
    // Wakes at least once a second with the lock held; a test that overruns by less than a second
    // may thus run slightly past the limit before it is ended.
    s.changed.wait_for(lock, 1s);
    if (!s.test.empty() && Clock::now() - s.started > limit) end_overdue_test(s, limit);
  }
}

class Listener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.test = std::string(info.test_suite_name()) + "." + info.name();
    s.started = Clock::now();
    // The flag is read and set under the mutex, so at most one watchdog thread is started however
    // many tests run.
    if (!s.thread_started) {
      s.thread_started = true;
      std::thread(watch).detach();
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Clearing the name stops the watch between tests, so time spent outside a test is never
    // counted.
    s.test.clear();
  }
};

// Installed before main runs, for every test of the executable.
[[maybe_unused]] const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
  return true;
}();

}  // namespace

Waiting::Waiting(std::string what) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Ids are taken under the mutex and never reused, so two Waiting objects with the same text stay
  // distinct entries.
  id_ = s.next_id++;
  s.waits.emplace(id_, std::move(what));
}

Waiting::~Waiting() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.waits.erase(id_);
}

bool wait_for_handle(HANDLE handle, std::chrono::milliseconds bound, std::string_view what) {
  const Waiting waiting{std::string(what)};
  // The bound is narrowed to DWORD milliseconds for the wait.
  const DWORD result = ::WaitForSingleObject(handle, static_cast<DWORD>(bound.count()));
  if (result == WAIT_OBJECT_0) return true;
  ADD_FAILURE() << "gave up after " << bound.count() << " ms waiting for " << what
                << (result == WAIT_TIMEOUT ? "" : " (the wait failed)");
  return false;
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds bound,
                std::string_view what) {
  const Waiting waiting{std::string(what)};
  const auto deadline = Clock::now() + bound;
  // done is checked before any sleep, so a condition already true returns at once; otherwise it is
  // rechecked every 10 ms until the deadline passes.
  while (!done()) {
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "gave up after " << bound.count() << " ms waiting for " << what;
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void join(std::thread& thread, std::string_view what) {
  // A thread that is not joinable returns without registering a wait.
  if (!thread.joinable()) return;
  const Waiting waiting{std::string(what)};
  thread.join();
}

}  // namespace keldrin::test
