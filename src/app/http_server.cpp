#include "app/http_server.h"

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/http_request.h"
#include "app/log.h"
#include "app/page_files.h"
#include "system/environment.h"
#include "system/handles.h"

namespace keldrin::app {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kLog = "browser";

// A browser opens about six connections per host; the rest wait in the listen backlog.
constexpr std::size_t kMaxConnections = 32;
// Calls waiting for their answer hold no reading slot: the page and other calls are served
// while a long command runs. They are bounded on their own.
constexpr std::size_t kMaxWaitingCalls = 256;
// How long a client may stay silent, and how long it may take over the whole request: together
// they keep a slow or stalled client from holding a connection thread.
constexpr auto kIdleTimeout = 10s;
constexpr auto kRequestTimeout = 60s;
// After the response: how much of an unread body we swallow so the close does not reset the
// connection before the client has read the response.
constexpr std::size_t kMaxDrainLength = 1024 * 1024;
constexpr auto kDrainTimeout = 2s;
// Socket events are only hints: Wine does not always signal them again after a call that would
// have blocked, so every wait also ends after this long and the call is simply tried again.
constexpr auto kPollInterval = 100ms;

struct SocketTraits {
  static SOCKET invalid() { return INVALID_SOCKET; }
  static bool valid(SOCKET s) { return s != INVALID_SOCKET; }
  static void close(SOCKET s) { ::closesocket(s); }
};
using UniqueSocket = sys::UniqueResource<SOCKET, SocketTraits>;

// Winsock is counted per process: every successful WSAStartup needs its WSACleanup.
class WinsockSession {
 public:
  WinsockSession() = default;
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  ~WinsockSession() {
    if (started_) ::WSACleanup();
  }
  int start() {
    WSADATA data;
    const int error = ::WSAStartup(MAKEWORD(2, 2), &data);
    started_ = error == 0;
    return error;
  }

 private:
  bool started_ = false;
};

sys::OsError socket_error() {
  return sys::OsError{static_cast<std::uint32_t>(::WSAGetLastError())};
}

sys::UniqueHandle create_event(bool manual_reset) {
  return sys::UniqueHandle(::CreateEventW(nullptr, manual_reset, FALSE, nullptr));
}

std::string hex_text(const std::array<std::uint8_t, 16>& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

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
    const DWORD timeout =
        std::min(left, static_cast<DWORD>(std::chrono::milliseconds(kPollInterval).count()));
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
};

Response refusal(int status, std::string_view allow = {}) {
  return {status, http::refusal_response(status, allow)};
}

std::string_view path_for_log(std::string_view target) {
  return target.substr(0, target.find_first_of("?#"));
}

}  // namespace

struct BrowserServer::State {
  RequestHandler on_request;
  Options options;
  std::uint16_t port = 0;
  std::string token;
  WinsockSession winsock;
  UniqueSocket listener;
  sys::UniqueHandle stop_event = create_event(/*manual_reset=*/true);
  sys::UniqueHandle accept_event = create_event(/*manual_reset=*/true);
  // Set when a connection ends or starts waiting for an answer: a reading slot is free.
  sys::UniqueHandle slot_freed = create_event(/*manual_reset=*/false);
  std::thread acceptor;

  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> waiting{false};  // for its answer
  };
  std::list<Connection> connections;  // the acceptor's alone
  std::atomic<std::size_t> waiting_calls{0};

  sys::SysResult<void> listen(std::uint16_t wanted_port);
  void accept_loop();
  bool may_accept() const;
  void accept_pending();
  void reap(bool all);
  void serve(UniqueSocket socket, Connection& connection);
  Response serve_page(const http::RequestHead& head) const;
  Response invoke(std::string body, Client& client, Connection& connection);
};

sys::SysResult<void> BrowserServer::State::listen(std::uint16_t wanted_port) {
  if (const int error = winsock.start(); error != 0) {
    return unexpected(sys::OsError{static_cast<std::uint32_t>(error)});
  }
  // Not inherited: an uninstaller we start must not keep our port open after we end.
  listener.reset(
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!listener) return unexpected(socket_error());
  // No other program may bind the same port beside us and take our connections.
  const BOOL exclusive = TRUE;
  if (::setsockopt(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0) {
    return unexpected(socket_error());
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(wanted_port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return unexpected(socket_error());
  }
  port = ::ntohs(address.sin_port);
  if (!stop_event || !accept_event || !slot_freed) return unexpected(sys::last_error());
  if (::WSAEventSelect(listener.get(), accept_event.get(), FD_ACCEPT) != 0) {
    return unexpected(socket_error());
  }
  return {};
}

bool BrowserServer::State::may_accept() const {
  std::size_t reading = 0;
  for (const Connection& connection : connections) {
    reading += !connection.done && !connection.waiting;
  }
  return reading < kMaxConnections && connections.size() < kMaxConnections + kMaxWaitingCalls;
}

void BrowserServer::State::accept_loop() {
  for (;;) {
    reap(/*all=*/false);
    const bool accepting = may_accept();
    if (accepting) accept_pending();
    // At the limit the queue waits (the accept event stays set) until a slot is free.
    const HANDLE handles[] = {stop_event.get(), slot_freed.get(), accept_event.get()};
    const DWORD count = accepting ? 3 : 2;
    const DWORD woken = ::WaitForMultipleObjects(
        count, handles, FALSE,
        static_cast<DWORD>(std::chrono::milliseconds(kPollInterval).count()));
    if (woken == WAIT_OBJECT_0) break;
    if (woken == WAIT_FAILED) {
      log::error(kLog, "the server stopped: " + sys::os_error_text(sys::last_error()));
      ::SetEvent(stop_event.get());  // so the connections end too
      break;
    }
  }
  reap(/*all=*/true);
}

void BrowserServer::State::accept_pending() {
  // Reset first: a connection that arrives while we drain the queue sets the event again.
  WSANETWORKEVENTS events;
  ::WSAEnumNetworkEvents(listener.get(), accept_event.get(), &events);
  while (may_accept()) {
    UniqueSocket socket(::accept(listener.get(), nullptr, nullptr));
    if (!socket) {
      const int error = ::WSAGetLastError();
      // A client that gave up while queued is no failure of ours.
      if (error == WSAECONNRESET) continue;
      if (error != WSAEWOULDBLOCK) {
        log::warn(kLog, "accepting a connection failed: " +
                            sys::os_error_text(static_cast<std::uint32_t>(error)));
      }
      return;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket.get()), HANDLE_FLAG_INHERIT, 0);
    Connection& connection = connections.emplace_back();
    try {
      connection.thread = std::thread([this, &connection, s = std::move(socket)]() mutable {
        try {
          serve(std::move(s), connection);
        } catch (const std::exception& e) {
          log::error(kLog, std::string("serving a connection failed: ") + e.what());
        }
        connection.done = true;
        ::SetEvent(slot_freed.get());
      });
    } catch (const std::system_error& e) {
      // The socket went with the thread function and is closed: the client sees the reset.
      connections.pop_back();
      log::warn(kLog, std::string("no thread for a connection: ") + e.what());
      return;
    }
  }
}

void BrowserServer::State::reap(bool all) {
  for (auto it = connections.begin(); it != connections.end();) {
    if (all || it->done) {
      it->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

void BrowserServer::State::serve(UniqueSocket socket, Connection& connection) {
  Client client(std::move(socket), stop_event.get());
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
    log::debug(kLog, "unreadable request: " + std::to_string(reader.error_status()));
    if (client.send_all(http::refusal_response(reader.error_status()))) client.close_gracefully();
    return;
  }

  const http::RequestHead& head = reader.head();
  const http::Decision decision = http::decide(head, port, token);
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
      // make us take in 16 MiB.
      if (reader.state() == http::RequestReader::State::kNeedBody && http::expects_continue(head) &&
          !client.send_all(http::kContinueResponse)) {
        return;
      }
      if (!read_while(http::RequestReader::State::kNeedBody)) return;
      response = invoke(reader.body(), client, connection);
      break;
  }
  log::debug(kLog, head.method + " " + std::string(path_for_log(head.target)) + " " +
                       std::to_string(response.status));
  if (!response.bytes.empty() && client.send_all(response.bytes)) client.close_gracefully();
}

Response BrowserServer::State::serve_page(const http::RequestHead& head) const {
  const std::optional<PageFile> file = find_page_file(head.target);
  if (!file) {
    log::error(kLog, "the page file " + std::string(path_for_log(head.target)) +
                         " is missing from the program");
    return refusal(500);
  }
  Response response{200, http::format_response_head(
                             {200, file->content_type, file->bytes.size(), /*page=*/true, {}})};
  if (head.method != "HEAD") response.bytes.append(file->bytes.begin(), file->bytes.end());
  return response;
}

Response BrowserServer::State::invoke(std::string body, Client& client, Connection& connection) {
  auto slot = std::make_shared<AnswerSlot>();
  if (!slot->ready) return refusal(500);
  AnswerFn answer = [slot](std::string answer_json) {
    std::lock_guard lock(slot->mutex);
    if (slot->answer) return;  // answered once already
    slot->answer = std::move(answer_json);
    ::SetEvent(slot->ready.get());
  };
  try {
    on_request(std::move(body), std::move(answer));
  } catch (...) {
    log::error(kLog, "the request handler failed");
    return refusal(500);
  }
  // Only this connection waits: the others are served on their own threads meanwhile, and it
  // gives its reading slot back while it waits. The answer comes first in the list, so one given
  // just before a stop (the page's own "exit") is still sent.
  connection.waiting = true;
  ++waiting_calls;
  ::SetEvent(slot_freed.get());
  struct WaitEnd {
    Connection& connection;
    std::atomic<std::size_t>& count;
    ~WaitEnd() {
      connection.waiting = false;
      --count;
    }
  } wait_end{connection, waiting_calls};
  const Clock::time_point deadline = Clock::now() + options.answer_timeout;
  const HANDLE handles[] = {slot->ready.get(), stop_event.get()};
  for (;;) {
    const DWORD timeout =
        std::min(milliseconds_until(deadline),
                 static_cast<DWORD>(std::chrono::milliseconds(kPollInterval).count()));
    const DWORD woken = ::WaitForMultipleObjects(2, handles, FALSE, timeout);
    if (woken == WAIT_OBJECT_0) break;
    if (woken != WAIT_TIMEOUT) return {};
    // Nobody to answer: the late answer finds the slot and is dropped.
    if (client.peer_gone()) return {};
    if (Clock::now() >= deadline) {
      log::warn(kLog, "a call waited too long for its answer");
      return refusal(503);
    }
  }
  std::lock_guard lock(slot->mutex);
  std::string out = http::format_response_head(
      {200, "application/json", slot->answer->size(), /*page=*/false, {}});
  out += *slot->answer;
  return {200, std::move(out)};
}

BrowserServer::BrowserServer() = default;

BrowserServer::~BrowserServer() {
  stop();
}

sys::SysResult<void> BrowserServer::start(RequestHandler on_request, Options options) {
  if (state_) return unexpected(sys::OsError{ERROR_ALREADY_INITIALIZED});
  if (!on_request) return unexpected(sys::OsError{ERROR_INVALID_PARAMETER});
  const auto random = sys::random_bytes16();
  if (!random) return unexpected(random.error());
  auto state = std::make_unique<State>();
  state->on_request = std::move(on_request);
  state->options = options;
  state->token = hex_text(*random);
  if (auto listening = state->listen(options.port); !listening) return listening;
  try {
    state->acceptor = std::thread([s = state.get()] { s->accept_loop(); });
  } catch (const std::system_error&) {
    return unexpected(sys::OsError{ERROR_NOT_ENOUGH_MEMORY});
  }
  state_ = std::move(state);
  return {};
}

std::string BrowserServer::address() const {
  if (!state_) return {};
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/index.html#token=" + state_->token;
}

std::size_t BrowserServer::waiting_calls() const {
  return state_ ? state_->waiting_calls.load() : 0;
}

std::uint16_t BrowserServer::port() const {
  return state_ ? state_->port : 0;
}

const std::string& BrowserServer::token() const {
  static const std::string none;
  return state_ ? state_->token : none;
}

void BrowserServer::stop() {
  if (!state_ || !state_->acceptor.joinable()) return;
  ::SetEvent(state_->stop_event.get());
  state_->acceptor.join();
  state_->listener.reset();
}

}  // namespace keldrin::app
