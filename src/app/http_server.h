// Browser mode's server: the page files and the bridge over HTTP on 127.0.0.1, for when there is
// no WebView2 runtime to show the window. See docs/bridge.md. Boost.Asio and Boost.Beast stay
// inside http_server.cpp and http_request.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/host_types.h"
#include "system/os_error.h"

namespace keldrin::app {

class BrowserServer {
 public:
  BrowserServer();
  ~BrowserServer();  // stops
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Connections that have not shown the token (reading their head, or being answered a page
  // file or a refusal) at once; beyond this the oldest of them is closed to make room.
  static constexpr std::size_t kMaxUntrustedConnections = 256;
  // Calls (connections whose head passed every check, with the token) at once, from reading
  // their body to sending their answer; one more is answered 503.
  static constexpr std::size_t kMaxCalls = 288;

  struct Options {
    std::uint16_t port = 0;  // 0: any free port
    // How long a call may wait for its answer before it is answered with 503. Generous: an
    // uninstaller may wait for its user that long; a client that leaves ends its wait at once.
    std::chrono::milliseconds answer_timeout = std::chrono::hours(6);
    // How long after it was taken a connection may take to send its whole head, however
    // steadily its bytes come.
    std::chrono::milliseconds head_timeout = std::chrono::seconds(5);
  };

  // Starts listening on 127.0.0.1 and serving on threads of its own, with a new random token.
  // Each bridge request goes to `on_request` on a thread of a small pool; it may answer from any
  // thread and take as long as its command takes. Connections are served asynchronously, so
  // other connections are served meanwhile, also while many calls wait or many clients are slow.
  // A server starts once.
  sys::SysResult<void> start(RequestHandler on_request, Options options);
  sys::SysResult<void> start(RequestHandler on_request) { return start(std::move(on_request), {}); }

  // Calls that wait for their answer now (for the log, and for tests).
  std::size_t waiting_calls() const;

  // "http://127.0.0.1:<port>/index.html#token=<hex>": what the user opens. Empty before start.
  std::string address() const;
  std::uint16_t port() const;
  // 32 lowercase hex digits; empty before start.
  const std::string& token() const;

  // Stops accepting, ends every connection (an answer still pending is dropped; one already
  // given is sent, for at most two seconds) and waits for the server's threads. Idempotent; safe
  // before start.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace keldrin::app
