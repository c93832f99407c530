// A tiny HTTP server on 127.0.0.1 for tests of code that fetches: fixed answers from memory, one
// connection at a time, each closed after its answer. Every wait of its thread is bounded: a
// client that stops reading (one that refuses a body half-way) cannot keep it from the next
// connection or from ending.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wine/support/http_client.h"

namespace keldrin::test {

struct CannedAnswer {
  CannedAnswer(int status, std::string body, std::string extra_headers = {},
               bool declare_length = true)
      : status(status),
        body(std::move(body)),
        extra_headers(std::move(extra_headers)),
        declare_length(declare_length) {}

  int status;
  std::string body;
  std::string extra_headers;  // whole lines: "Location: /x\r\n"
  bool declare_length;        // false: no Content-Length; the body ends with the connection
};

class LoopbackServer {
 public:
  // Listens on a free port and serves on a thread of its own until destroyed.
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // What a GET of `path` (the request target, query included) is answered with; anything not
  // set is answered with 404.
  void answer(const std::string& path, CannedAnswer answer);
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  // The request targets received so far, oldest first.
  std::vector<std::string> requests() const;
  // While held, a request is taken in and then waits for release() before it is answered (or,
  // after_head, before the body is sent): for tests of what happens while a fetch is under way.
  enum class Hold { kBeforeAnswer, kAfterHead };
  void hold(Hold where = Hold::kBeforeAnswer);
  void release();

 private:
  void serve();
  void serve_one(SOCKET client);

  WinsockUse winsock_;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, CannedAnswer> answers_;
  std::vector<std::string> requests_;
  bool held_ = false;
  Hold hold_where_ = Hold::kBeforeAnswer;
  std::condition_variable released_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A loopback port on which nothing listens (it was free a moment ago).
std::uint16_t unused_port();

}  // namespace keldrin::test
