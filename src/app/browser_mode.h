// Browser mode: the program without its window. The page is served on 127.0.0.1 and opened in
// the default browser; the program runs until the page exits it or the console interrupts it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "app/host_types.h"

namespace keldrin::app {

class BrowserMode {
 public:
  BrowserMode() = default;
  BrowserMode(const BrowserMode&) = delete;
  BrowserMode& operator=(const BrowserMode&) = delete;

  // Starts the server, prints "Keldrin is running at <address>" on standard output, opens the
  // address in the default browser (unless KELDRIN_OPEN_BROWSER is "0"), then serves until
  // exit() or until the console is interrupted (Ctrl+C, Ctrl+Break) or closed. Returns the code
  // given to exit(), 0 when interrupted, 1 when the server could not start. Runs once.
  int run(RequestHandler on_request);

  // Ends run() with this code; from any thread, before or during run(). The first code wins.
  void exit(int code);

  // The address being served; empty until the server listens.
  std::string address() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable exit_requested_;
  std::optional<int> exit_code_;
  std::string address_;
};

}  // namespace keldrin::app
