#include "app/http_connection.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "app/http_request.h"
#include "app/log.h"
#include "app/page_files.h"

namespace keldrin::app {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a client may stay silent, and how long it may take over the whole request: together
// they keep a slow or stalled client from holding a connection thread.
constexpr auto kIdleTimeout = 10s;
constexpr auto kRequestTimeout = 60s;
// After the response: how much of an unread body we swallow so the close does not reset the
// connection before the client has read the response.
constexpr std::size_t kMaxDrainLength = 1024 * 1024;
constexpr auto kDrainTimeout = 2s;

DWORD milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
}

// Where a request's answer arrives. The handler may answer after the connection has given up
// (the server stopped), so the slot is shared with the answer function rather than owned by the
// connection.
struct AnswerSlot {
  std::mutex mutex;
  std::optional<std::string> answer;
  sys::UniqueHandle ready = create_event(/*manual_reset=*/true);
};

// One accepted connection: non-blocking I/O that gives up when the server stops, when the client
// stays silent too long, or at a deadline.
class Client {
 public:
  Client(UniqueSocket socket, HANDLE stop) : socket_(std::move(socket)), stop_(stop) {}

  bool prepare() {
    // The accepted socket inherited the listener's event; it gets one of its own.
    return event_.valid() &&
           ::WSAEventSelect(socket_.get(), event_.get(), FD_READ | FD_WRITE | FD_CLOSE) == 0;
  }

  // Some bytes, an empty view when the client closed its side, nothing on failure or timeout.
  std::optional<std::string_view> receive(Clock::time_point deadline) {
    const Clock::time_point idle_deadline = std::min(deadline, Clock::now() + kIdleTimeout);
    for (;;) {
      const int n = ::recv(socket_.get(), buffer_.data(), static_cast<int>(buffer_.size()), 0);
      if (n >= 0) return std::string_view(buffer_.data(), static_cast<std::size_t>(n));
      if (::WSAGetLastError() != WSAEWOULDBLOCK || !wait(idle_deadline)) return std::nullopt;
    }
  }

  // Whether the client has closed its side or the connection is gone: nobody waits for an
  // answer any more. Bytes sent after the request are left alone.
  bool peer_gone() {
    char byte;
    const int n = ::recv(socket_.get(), &byte, 1, MSG_PEEK);
    return n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK);
  }

  bool send_all(std::string_view data) {
    Clock::time_point idle_deadline = Clock::now() + kIdleTimeout;
    while (!data.empty()) {
      const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
      const int n = ::send(socket_.get(), data.data(), chunk, 0);
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        idle_deadline = Clock::now() + kIdleTimeout;
      } else if (::WSAGetLastError() != WSAEWOULDBLOCK || !wait(idle_deadline)) {
        return false;
      }
    }
    return true;
  }

  // Ends our side after the response, then reads what the client still sends until it closes
  // too, so unread request bytes cannot turn the close into a reset that loses the response.
  void close_gracefully() {
    ::shutdown(socket_.get(), SD_SEND);
    const Clock::time_point deadline = Clock::now() + kDrainTimeout;
    std::size_t drained = 0;
    while (drained < kMaxDrainLength) {
      const std::optional<std::string_view> bytes = receive(deadline);
      if (!bytes || bytes->empty()) break;
      drained += bytes->size();
    }
  }

 private:
  // Waits for the socket (or at most one poll interval); false when the server stops or the
  // deadline has passed, so the caller gives up.
  bool wait(Clock::time_point deadline) {
    const DWORD left = milliseconds_until(deadline);
    if (left == 0) return false;
    const DWORD timeout = std::min(left, static_cast<DWORD>(kSocketPollInterval.count()));
    const HANDLE handles[] = {stop_, event_.get()};
    const DWORD woken = ::WaitForMultipleObjects(2, handles, FALSE, timeout);
    if (woken == WAIT_OBJECT_0 + 1) {
      WSANETWORKEVENTS events;  // also resets the event
      return ::WSAEnumNetworkEvents(socket_.get(), event_.get(), &events) == 0;
    }
    return woken == WAIT_TIMEOUT;
  }

  UniqueSocket socket_;
  HANDLE stop_;
  sys::UniqueHandle event_ = create_event(/*manual_reset=*/true);
  std::array<char, 16 * 1024> buffer_{};
};

struct Response {
  int status = 0;
  std::string bytes;  // empty: nothing to send (the server stopped first)
  std::string body;   // sent after `bytes`: an answer, which is not copied behind its head
};

Response refusal(int status, std::string_view allow = {}) {
  return {status, http::refusal_response(status, allow), {}};
}

std::string_view path_for_log(std::string_view target) {
  return target.substr(0, target.find_first_of("?#"));
}

Response serve_page(const http::RequestHead& head) {
  const std::optional<PageFile> file = find_page_file(head.target);
  if (!file) {
    log::error(log::kBrowser, "the page file " + std::string(path_for_log(head.target)) +
                                  " is missing from the program");
    return refusal(500);
  }
  Response response{
      200,
      http::format_response_head({200, file->content_type, file->bytes.size(), /*page=*/true, {}}),
      {}};
  if (head.method != "HEAD") response.bytes.append(file->bytes.begin(), file->bytes.end());
  return response;
}

Response invoke(std::string body, Client& client, ServerShared& server,
                std::atomic<bool>& waiting) {
  auto slot = std::make_shared<AnswerSlot>();
  if (!slot->ready) return refusal(500);
  AnswerFn answer = [slot](std::string answer_json) {
    std::lock_guard lock(slot->mutex);
    if (slot->answer) return;  // answered once already
    slot->answer = std::move(answer_json);
    ::SetEvent(slot->ready.get());
  };
  // From here the call waits for its answer: the others are served on their own threads
  // meanwhile, and it gives its reading slot back.
  waiting = true;
  ++server.waiting_calls;
  ::SetEvent(server.slot_freed.get());
  struct WaitEnd {
    std::atomic<bool>& waiting;
    std::atomic<std::size_t>& count;
    ~WaitEnd() {
      waiting = false;
      --count;
    }
  } wait_end{waiting, server.waiting_calls};
  try {
    server.on_request(std::move(body), std::move(answer));
  } catch (...) {
    log::error(log::kBrowser, "the request handler failed");
    return refusal(500);
  }
  // The answer comes first in the list, so one given just before a stop (the page's own "exit")
  // is still sent.
  const Clock::time_point deadline = Clock::now() + server.answer_timeout;
  const HANDLE handles[] = {slot->ready.get(), server.stop_event.get()};
  for (;;) {
    const DWORD timeout =
        std::min(milliseconds_until(deadline), static_cast<DWORD>(kSocketPollInterval.count()));
    const DWORD woken = ::WaitForMultipleObjects(2, handles, FALSE, timeout);
    if (woken == WAIT_OBJECT_0) break;
    if (woken != WAIT_TIMEOUT) return {};
    // Nobody to answer: the late answer finds the slot and is dropped.
    if (client.peer_gone()) return {};
    if (Clock::now() >= deadline) {
      log::warn(log::kBrowser, "a call waited too long for its answer");
      return refusal(503);
    }
  }
  std::lock_guard lock(slot->mutex);
  std::string head = http::format_response_head(
      {200, "application/json", slot->answer->size(), /*page=*/false, {}});
  return {200, std::move(head), std::move(*slot->answer)};
}

}  // namespace

void serve_connection(UniqueSocket socket, ServerShared& server, std::atomic<bool>& waiting) {
  Client client(std::move(socket), server.stop_event.get());
  if (!client.prepare()) return;
  const Clock::time_point deadline = Clock::now() + kRequestTimeout;
  http::RequestReader reader;
  const auto read_while = [&](http::RequestReader::State state) {
    while (reader.state() == state) {
      const std::optional<std::string_view> bytes = client.receive(deadline);
      if (!bytes || bytes->empty()) return false;
      reader.feed(*bytes);
    }
    return true;
  };
  if (!read_while(http::RequestReader::State::kNeedHead)) return;
  if (reader.state() == http::RequestReader::State::kFailed) {
    log::debug(log::kBrowser, "unreadable request: " + std::to_string(reader.error_status()));
    if (client.send_all(http::refusal_response(reader.error_status()))) client.close_gracefully();
    return;
  }

  const http::RequestHead& head = reader.head();
  const http::Decision decision = http::decide(head, server.port, server.token);
  Response response;
  switch (decision.action) {
    case http::Action::kRefuse:
      response = refusal(decision.status, decision.allow);
      break;
    case http::Action::kServePage:
      response = serve_page(head);
      break;
    case http::Action::kInvoke:
      // Only a call that passed every check gets its body read, so a refused request cannot
      // make us take in 512 MiB.
      if (reader.state() == http::RequestReader::State::kNeedBody && http::expects_continue(head) &&
          !client.send_all(http::kContinueResponse)) {
        return;
      }
      reader.reserve_body();
      if (!read_while(http::RequestReader::State::kNeedBody)) return;
      response = invoke(reader.take_body(), client, server, waiting);
      break;
  }
  log::debug(log::kBrowser, head.method + " " + std::string(path_for_log(head.target)) + " " +
                                std::to_string(response.status));
  if (!response.bytes.empty() && client.send_all(response.bytes) &&
      client.send_all(response.body)) {
    client.close_gracefully();
  }
}

}  // namespace keldrin::app
