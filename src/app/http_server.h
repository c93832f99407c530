// Browser mode's server: the page files and the bridge over HTTP on 127.0.0.1, for when there is
// no WebView2 runtime to show the window. See docs/bridge.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/host_types.h"
#include "system/os_error.h"

namespace keldrin::app {

class BrowserServer {
 public:
  BrowserServer();
  ~BrowserServer();  // stops
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Starts listening on 127.0.0.1 (port 0: any free port) and serving on threads of its own,
  // with a new random token. Each bridge request goes to `on_request`, which may answer from any
  // thread and take as long as its command takes; other connections are served meanwhile. A
  // server starts once.
  sys::SysResult<void> start(RequestHandler on_request, std::uint16_t port = 0);

  // "http://127.0.0.1:<port>/index.html#token=<hex>": what the user opens. Empty before start.
  std::string address() const;
  std::uint16_t port() const;
  // 32 lowercase hex digits; empty before start.
  const std::string& token() const;

  // Stops accepting, ends every connection (an answer still pending is dropped) and waits for
  // their threads. Idempotent; safe before start.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace keldrin::app
