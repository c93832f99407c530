#include "wine/support/loopback_server.h"

#include <gtest/gtest.h>

#include "wine/support/watchdog.h"

namespace keldrin::test {
namespace {

// When a head reaches this size without a blank line, reading stops and the request is answered
// from what was read.
constexpr std::size_t kMaxHeadLength = 64 * 1024;
// How long one recv or send may wait. Without a send limit, a client that closes without reading
// a body leaves the thread in send for ever under Wine: once a connection is reset, Wine stops
// watching the socket and never completes a send that was waiting for room.
constexpr DWORD kSocketWaitMs = 5000;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  return address;
}

// With port 0 the system picks the port; getsockname tells which one it picked.
std::uint16_t bound_port(SOCKET s) {
  sockaddr_in address{};
  int length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  return ::ntohs(address.sin_port);
}

// Only the reason phrase is looked up; any other status still goes out with its own number and
// "Other".
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Other";
  }
}

}  // namespace

LoopbackServer::LoopbackServer() : listener_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
  const sockaddr_in address = loopback(0);
  const bool listening =
      listener_ != INVALID_SOCKET &&
      ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(listener_, 8) == 0;
  EXPECT_TRUE(listening) << ::WSAGetLastError();
  // On failure port_ stays 0 and no thread starts, so the destructor skips the wake-up connection
  // and the join.
  if (!listening) return;
  port_ = bound_port(listener_);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The wait in serve_one also checks stopping_, so this wakes a handler parked in a hold before
  // the thread is joined.
  released_.notify_all();
  if (thread_.joinable()) {
    Client wake(port_);  // accept returns, sees the flag, and the thread ends
    join(thread_, "the loopback server's thread to end");
  }
  if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
}

void LoopbackServer::answer(const std::string& path, CannedAnswer answer) {
  std::lock_guard lock(mutex_);
  // A later answer for the same target replaces the earlier one.
  answers_.insert_or_assign(path, std::move(answer));
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::hold(Hold where) {
  std::lock_guard lock(mutex_);
  held_ = true;
  // Only a handler that reaches the matching point waits; a hold at kAfterHead lets the lookup and
  // the head go through.
  hold_where_ = where;
}

void LoopbackServer::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::serve() {
  for (;;) {
    const SOCKET client = ::accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    // The destructor's wake-up connection is closed unserved. The check after closing ends the
    // loop even when a real connection was being served as stopping began.
    if (!stopping_) serve_one(client);
    ::closesocket(client);
    if (stopping_) return;
  }
}

void LoopbackServer::serve_one(SOCKET client) {
  for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    ::setsockopt(client, SOL_SOCKET, option, reinterpret_cast<const char*>(&kSocketWaitMs),
                 sizeof kSocketWaitMs);
  }
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeadLength) {
    const int n = ::recv(client, buffer, sizeof buffer, 0);
    // A timeout or a closed connection drops the request unrecorded and unanswered; body bytes
    // read along with the head are ignored.
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET <target> HTTP/1.1"
  const std::size_t start = head.find(' ') + 1;
  // For "GET /a?b=1 HTTP/1.1", start is 4 and the target is "/a?b=1".
  const std::string target = head.substr(start, head.find(' ', start) - start);
  CannedAnswer canned{404, "not found\n"};
  const auto wait_for_release = [this](Hold where) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_ || hold_where_ != where || stopping_; });
  };
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(target);
  }
  // The target is recorded before the hold, so a test can see that the request arrived while it is
  // still held.
  wait_for_release(Hold::kBeforeAnswer);
  {
    std::lock_guard lock(mutex_);
    // The answer is looked up only after the hold, so an answer set while the request was held is
    // the one sent.
    if (auto it = answers_.find(target); it != answers_.end()) canned = it->second;
  }
  std::string answer_head = "HTTP/1.1 " + std::to_string(canned.status) + " " +
                            reason(canned.status) + "\r\nConnection: close\r\n" +
                            canned.extra_headers;
  // Without Content-Length the client learns where the body ends only from the shutdown and close.
  if (canned.declare_length)
    answer_head += "Content-Length: " + std::to_string(canned.body.size()) + "\r\n";
  answer_head += "\r\n";
  const auto send_all = [client](std::string_view rest) {
    while (!rest.empty()) {
      const int n = ::send(client, rest.data(),
                           static_cast<int>(std::min<std::size_t>(rest.size(), 1 << 20)), 0);
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  if (!send_all(answer_head)) return;
  // With a kAfterHead hold, the client has the complete head but none of the body until release().
  wait_for_release(Hold::kAfterHead);
  if (!send_all(canned.body)) return;
  ::shutdown(client, SD_SEND);
}

// The port is free only when checked; something else may take it before the caller uses it.
std::uint16_t unused_port() {
  WinsockUse winsock;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const sockaddr_in address = loopback(0);
  ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const std::uint16_t port = bound_port(s);
  ::closesocket(s);
  return port;
}

}  // namespace keldrin::test
