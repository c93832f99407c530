#include "app/browser_mode.h"

#include <windows.h>

#include <chrono>
#include <string_view>

#include "app/http_server.h"
#include "app/log.h"
#include "app/open_external.h"
#include "system/environment.h"

namespace keldrin::app {
namespace {

// The console's events arrive on a thread of their own, at any time; the mode they end is
// registered here while it runs.
std::mutex g_console_mutex;
std::condition_variable g_console_released;
BrowserMode* g_console_mode = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
  std::unique_lock lock(g_console_mutex);
  if (g_console_mode == nullptr) return FALSE;
  g_console_mode->exit(0);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this returns: give run() the time to stop the
    // server, within the few seconds the system allows.
    using namespace std::chrono_literals;
    g_console_released.wait_for(lock, 4s, [] { return g_console_mode == nullptr; });
  }
  return TRUE;
}

// Routes the console's interrupt and close to one running mode, for as long as it runs.
class ConsoleRegistration {
 public:
  explicit ConsoleRegistration(BrowserMode* mode) {
    {
      std::lock_guard lock(g_console_mutex);
      if (g_console_mode != nullptr) return;  // another mode has the console
      g_console_mode = mode;
    }
    registered_ = ::SetConsoleCtrlHandler(on_console_event, TRUE) != FALSE;
    if (!registered_) {
      log::warn(log::kBrowser,
                "Ctrl+C cannot stop the program: " + sys::os_error_text(sys::last_error()));
      release();
    }
  }
  ConsoleRegistration(const ConsoleRegistration&) = delete;
  ConsoleRegistration& operator=(const ConsoleRegistration&) = delete;
  ~ConsoleRegistration() {
    if (!registered_) return;
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    release();
  }

 private:
  static void release() {
    std::lock_guard lock(g_console_mutex);
    g_console_mode = nullptr;
    g_console_released.notify_all();
  }

  bool registered_ = false;
};

// Written like the log's lines (straight to the handle, LF only, nothing buffered) so the two
// never interleave out of order and a script sees the address at once.
void print_line(std::string_view line) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;  // a GUI start without a console
  DWORD written;
  ::WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

int BrowserMode::run(RequestHandler on_request) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return *exit_code_;
  }
  BrowserServer server;
  if (auto started = server.start(std::move(on_request)); !started) {
    log::error(log::kBrowser,
               "the local server did not start: " + sys::os_error_text(started.error()));
    return 1;
  }
  const std::string address = server.address();
  {
    std::lock_guard lock(mutex_);
    address_ = address;
  }
  // The token stays out of the log; the line below is for the user, who needs it to get in.
  log::info(log::kBrowser,
            "serving the page on http://127.0.0.1:" + std::to_string(server.port()) + "/");
  print_line("Keldrin is running at " + address + "\n");
  if (sys::environment_variable("KELDRIN_OPEN_BROWSER") != "0" && !open_external(address)) {
    log::warn(log::kBrowser, "the default browser did not open; open the address above yourself");
  }

  ConsoleRegistration console(this);
  int code = 0;
  {
    std::unique_lock lock(mutex_);
    exit_requested_.wait(lock, [this] { return exit_code_.has_value(); });
    code = *exit_code_;
  }
  server.stop();
  log::info(log::kBrowser, "stopped with exit code " + std::to_string(code));
  return code;
}

void BrowserMode::exit(int code) {
  std::lock_guard lock(mutex_);
  if (!exit_code_) exit_code_ = code;
  exit_requested_.notify_all();
}

std::string BrowserMode::address() const {
  std::lock_guard lock(mutex_);
  return address_;
}

}  // namespace keldrin::app
