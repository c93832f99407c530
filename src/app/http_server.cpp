#include "app/http_server.h"

#include <chrono>
#include <exception>
#include <list>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/http_connection.h"
#include "app/log.h"
#include "app/winsock.h"
#include "base/hex.h"
#include "system/environment.h"

namespace keldrin::app {
namespace {

using namespace std::chrono_literals;

// A browser opens about six connections per host; the rest wait in the listen backlog.
constexpr std::size_t kMaxConnections = 32;
// Calls waiting for their answer hold no reading slot: the page and other calls are served
// while a long command runs. They are bounded on their own.
constexpr std::size_t kMaxWaitingCalls = 256;

}  // namespace

struct BrowserServer::State {
  ServerShared shared;
  WinsockSession winsock;
  UniqueSocket listener;
  sys::UniqueHandle accept_event = create_event(/*manual_reset=*/true);
  std::thread acceptor;

  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> waiting{false};  // for its answer
  };
  std::list<Connection> connections;  // the acceptor's alone

  sys::SysResult<void> listen(std::uint16_t wanted_port);
  void accept_loop();
  bool may_accept() const;
  void accept_pending();
  void reap(bool all);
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
  shared.port = ::ntohs(address.sin_port);
  if (!shared.stop_event || !accept_event || !shared.slot_freed) {
    return unexpected(sys::last_error());
  }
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
    const HANDLE handles[] = {shared.stop_event.get(), shared.slot_freed.get(), accept_event.get()};
    const DWORD count = accepting ? 3 : 2;
    const DWORD woken = ::WaitForMultipleObjects(count, handles, FALSE,
                                                 static_cast<DWORD>(kSocketPollInterval.count()));
    if (woken == WAIT_OBJECT_0) break;
    if (woken == WAIT_FAILED) {
      log::error(log::kBrowser, "the server stopped: " + sys::os_error_text(sys::last_error()));
      ::SetEvent(shared.stop_event.get());  // so the connections end too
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
        log::warn(log::kBrowser, "accepting a connection failed: " +
                                     sys::os_error_text(static_cast<std::uint32_t>(error)));
      }
      return;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket.get()), HANDLE_FLAG_INHERIT, 0);
    Connection& connection = connections.emplace_back();
    try {
      connection.thread = std::thread([this, &connection, s = std::move(socket)]() mutable {
        try {
          serve_connection(std::move(s), shared, connection.waiting);
        } catch (const std::exception& e) {
          log::error(log::kBrowser, std::string("serving a connection failed: ") + e.what());
        }
        connection.done = true;
        ::SetEvent(shared.slot_freed.get());
      });
    } catch (const std::system_error& e) {
      // The socket went with the thread function and is closed: the client sees the reset.
      connections.pop_back();
      log::warn(log::kBrowser, std::string("no thread for a connection: ") + e.what());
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
  state->shared.on_request = std::move(on_request);
  state->shared.answer_timeout = options.answer_timeout;
  state->shared.token = encode_hex(*random);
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
  return "http://127.0.0.1:" + std::to_string(state_->shared.port) +
         "/index.html#token=" + state_->shared.token;
}

std::size_t BrowserServer::waiting_calls() const {
  return state_ ? state_->shared.waiting_calls.load() : 0;
}

std::uint16_t BrowserServer::port() const {
  return state_ ? state_->shared.port : 0;
}

const std::string& BrowserServer::token() const {
  static const std::string none;
  return state_ ? state_->shared.token : none;
}

void BrowserServer::stop() {
  if (!state_ || !state_->acceptor.joinable()) return;
  ::SetEvent(state_->shared.stop_event.get());
  state_->acceptor.join();
  state_->listener.reset();
}

}  // namespace keldrin::app
