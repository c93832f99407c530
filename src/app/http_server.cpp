// The server on Boost.Asio (I/O completion ports on Windows): one thread serves every connection
// asynchronously, each as a coroutine, so no client, however slow, holds a thread or a slot that
// another needs. Requests are read by http_request.cpp (Beast's parser); the bridge's handler runs
// on a small pool, since it may take a while to parse a large request.
#include "app/http_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <windows.h>

#include <algorithm>
#include <array>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/http_request.h"
#include "app/log.h"
#include "app/page_files.h"
#include "base/hex.h"
#include "system/environment.h"

namespace keldrin::app {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;
using namespace std::chrono_literals;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// A body, or an answer going out, that makes no progress for this long ends its connection.
constexpr auto kIdleTimeout = 10s;
// The whole body, from the end of the head.
constexpr auto kBodyTimeout = 60s;
// After the response: how much of an unread request we swallow, and for how long, so that the
// close does not reset the connection before the client has read the response.
constexpr std::size_t kMaxDrainLength = 1024 * 1024;
constexpr auto kDrainTimeout = 2s;
// How long a response already under way may still take once the server stops.
constexpr auto kStopGrace = 2s;
constexpr std::size_t kHeadReadLength = 4 * 1024;
constexpr std::size_t kBodyReadLength = 64 * 1024;
constexpr std::size_t kWriteChunk = 1024 * 1024;
// Threads that hand requests to the bridge: it parses them (hundreds of MiB at most) and starts
// their commands, which answer later from threads of their own.
constexpr int kHandlerThreads = 4;

// Sockets are created inheritable; an uninstaller we start must not keep our port or a client's
// connection open after we end.
void not_inherited(SOCKET socket) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

std::string_view path_for_log(std::string_view target) {
  return target.substr(0, target.find_first_of("?#"));
}

// Where a call's answer arrives. The handler may answer from any thread, also after the
// connection has given up, so the slot is shared with the answer function.
struct CallSlot {
  std::mutex mutex;
  std::optional<std::string> answer;
  bool failed = false;         // the handler threw: answered 500
  std::function<void()> wake;  // set while the connection waits; tells it on its own thread

  void deliver(std::optional<std::string> text) {
    std::lock_guard lock(mutex);
    if (answer || failed) return;  // answered once already
    if (text) {
      answer = std::move(text);
    } else {
      failed = true;
    }
    if (wake) wake();
  }
  bool settled() {
    std::lock_guard lock(mutex);
    return answer || failed;
  }
};

class Connection;

// An option Asio does not name: no other program may bind our port beside us.
struct ExclusiveAddressUse {
  int value = 1;
  template <class Protocol>
  int level(const Protocol&) const {
    return SOL_SOCKET;
  }
  template <class Protocol>
  int name(const Protocol&) const {
    return SO_EXCLUSIVEADDRUSE;
  }
  template <class Protocol>
  const int* data(const Protocol&) const {
    return &value;
  }
  template <class Protocol>
  std::size_t size(const Protocol&) const {
    return sizeof value;
  }
};

struct Server {
  RequestHandler on_request;
  BrowserServer::Options options;
  std::string token;
  std::uint16_t port = 0;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::thread_pool handlers{kHandlerThreads};
  std::thread io_thread;
  std::atomic<std::size_t> waiting_calls{0};

  // The server's thread alone touches these.
  std::list<Connection*> connections;
  std::list<Connection*> untrusted;  // oldest first
  std::size_t calls = 0;
  bool stopping = false;

  sys::SysResult<void> listen(std::uint16_t wanted_port);
  asio::awaitable<void> accept_loop();
  void make_room();
  void stop_serving();
};

// One accepted connection: reads one request, decides, answers, closes.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, tcp::socket socket)
      : server_(server),
        socket_(std::move(socket)),
        deadline_(server.io),
        buffer_(kHeadReadLength) {}

  // Serves the connection, which lives as long as this does.
  static asio::awaitable<void> run(std::shared_ptr<Connection> connection) {
    co_await connection->serve();
  }

  // The server stops: a connection that has nothing to send ends now; one that is sending its
  // response (or has its answer) gets a little longer.
  void stop() {
    if (phase_ == Phase::kReading || phase_ == Phase::kDraining ||
        (phase_ == Phase::kWaiting && !slot_->settled())) {
      close();
      return;
    }
    limit_ = Clock::now() + kStopGrace;
    if (deadline_.expiry() > limit_) set_deadline(limit_);
  }

  // Made room for a newer connection without the token.
  void evict() {
    leave_untrusted();
    close();
  }

 private:
  enum class Phase { kReading, kWaiting, kResponding, kDraining };

  // Registers with the server for the coroutine's lifetime.
  struct Registration {
    Connection& c;
    std::list<Connection*>::iterator at;
    explicit Registration(Connection& connection) : c(connection) {
      at = c.server_.connections.insert(c.server_.connections.end(), &c);
      c.untrusted_ = c.server_.untrusted.insert(c.server_.untrusted.end(), &c);
    }
    ~Registration() {
      c.server_.connections.erase(at);
      c.leave_untrusted();
      error_code ignored;
      c.deadline_.cancel(ignored);
      c.close();
    }
  };

  void close() {
    error_code ignored;
    socket_.close(ignored);
  }

  void leave_untrusted() {
    if (untrusted_) server_.untrusted.erase(*untrusted_);
    untrusted_.reset();
  }

  // When the deadline passes, a waiting call stops waiting (it is answered 503); any other
  // connection ends.
  void set_deadline(Clock::time_point at) {
    deadline_.expires_at(std::min(at, limit_));
    deadline_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->deadline_.expiry() > Clock::now()) return;  // moved or cancelled
      if (self->phase_ == Phase::kWaiting && !self->server_.stopping) {
        self->timed_out_ = true;
        error_code ignored;
        self->socket_.cancel(ignored);
      } else {
        self->close();
      }
    });
  }

  asio::awaitable<bool> read_some(std::size_t& length) {
    const auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer_), kNoThrow);
    length = n;
    co_return !ec && n > 0;
  }

  asio::awaitable<bool> write_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
      const std::size_t chunk = std::min(bytes.size(), kWriteChunk);
      set_deadline(Clock::now() + kIdleTimeout);
      const auto [ec, n] =
          co_await asio::async_write(socket_, asio::buffer(bytes.data(), chunk), kNoThrow);
      if (ec) co_return false;
      bytes = bytes.subspan(n);
    }
    co_return true;
  }

  // Sends the response, then ends our side and reads what the client still sends until it
  // closes too, so unread request bytes cannot turn the close into a reset that loses the
  // response.
  asio::awaitable<void> respond(int status, std::string head, std::span<const char> body) {
    phase_ = Phase::kResponding;
    log::debug(log::kBrowser,
               method_ + " " + std::string(path_for_log(target_)) + " " + std::to_string(status));
    if (!co_await write_all(head) || !co_await write_all(body)) co_return;
    phase_ = Phase::kDraining;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    set_deadline(Clock::now() + kDrainTimeout);
    std::size_t drained = 0;
    for (std::size_t n = 0; drained < kMaxDrainLength && co_await read_some(n);) drained += n;
  }

  asio::awaitable<void> refuse(int status, std::string_view allow = {}) {
    co_await respond(status, http::refusal_response(status, allow), {});
  }

  struct Outcome {
    enum End { kAnswered, kFailed, kTooLong, kNobodyWaits } end;
    std::string answer;  // with kAnswered
  };

  asio::awaitable<void> serve();
  asio::awaitable<void> serve_page();
  asio::awaitable<void> serve_call();
  asio::awaitable<Outcome> wait_for_answer(std::string body);

  Server& server_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  Clock::time_point limit_ = Clock::time_point::max();  // the server stopped: end by then
  Phase phase_ = Phase::kReading;
  std::optional<std::list<Connection*>::iterator> untrusted_;
  std::vector<char> buffer_;
  http::RequestReader reader_;
  std::string method_;
  std::string target_;
  std::shared_ptr<CallSlot> slot_;
  bool timed_out_ = false;
};

asio::awaitable<void> Connection::serve() {
  const Registration registration(*this);
  // The whole head within its time from now, however steadily it comes.
  set_deadline(Clock::now() + server_.options.head_timeout);
  while (reader_.state() == http::RequestReader::State::kNeedHead) {
    std::size_t n = 0;
    if (!co_await read_some(n)) co_return;
    reader_.feed(std::string_view(buffer_.data(), n));
  }
  if (reader_.state() == http::RequestReader::State::kFailed) {
    target_ = "(unreadable request)";
    co_await refuse(reader_.error_status());
    co_return;
  }
  const http::RequestHead& head = reader_.head();
  method_ = head.method;
  target_ = head.target;
  const http::Decision decision = http::decide(head, server_.port, server_.token);
  switch (decision.action) {
    case http::Action::kRefuse:
      co_await refuse(decision.status, decision.allow);
      break;
    case http::Action::kServePage:
      co_await serve_page();
      break;
    case http::Action::kInvoke:
      co_await serve_call();
      break;
  }
}

asio::awaitable<void> Connection::serve_page() {
  const std::optional<PageFile> file = find_page_file(target_);
  if (!file) {
    log::error(log::kBrowser, "the page file " + std::string(path_for_log(target_)) +
                                  " is missing from the program");
    co_await refuse(500);
    co_return;
  }
  std::string head =
      http::format_response_head({200, file->content_type, file->bytes.size(), /*page=*/true, {}});
  const std::span<const char> body(reinterpret_cast<const char*>(file->bytes.data()),
                                   method_ == "HEAD" ? 0 : file->bytes.size());
  co_await respond(200, std::move(head), body);
}

// Only a call that passed every check gets its body read, and only its bytes take room.
asio::awaitable<void> Connection::serve_call() {
  leave_untrusted();
  if (server_.calls >= BrowserServer::kMaxCalls) {
    log::warn(log::kBrowser, "too many calls at once; one was refused");
    co_await refuse(503);
    co_return;
  }
  ++server_.calls;
  struct CallEnd {
    std::size_t& calls;
    ~CallEnd() { --calls; }
  } call_end{server_.calls};

  if (reader_.state() == http::RequestReader::State::kNeedBody &&
      http::expects_continue(reader_.head()) && !co_await write_all(http::kContinueResponse)) {
    co_return;
  }
  buffer_.resize(kBodyReadLength);
  const Clock::time_point body_deadline = Clock::now() + kBodyTimeout;
  while (reader_.state() == http::RequestReader::State::kNeedBody) {
    set_deadline(std::min(body_deadline, Clock::now() + kIdleTimeout));
    std::size_t n = 0;
    if (!co_await read_some(n)) co_return;
    reader_.feed(std::string_view(buffer_.data(), n));
  }
  buffer_.resize(kHeadReadLength);
  buffer_.shrink_to_fit();
  if (reader_.state() == http::RequestReader::State::kFailed) {
    co_await refuse(reader_.error_status());
    co_return;
  }
  Outcome outcome = co_await wait_for_answer(reader_.take_body());
  switch (outcome.end) {
    case Outcome::kAnswered:
      co_await respond(200,
                       http::format_response_head(
                           {200, "application/json", outcome.answer.size(), /*page=*/false, {}}),
                       outcome.answer);
      break;
    case Outcome::kFailed:
      co_await refuse(500);
      break;
    case Outcome::kTooLong:
      log::warn(log::kBrowser, "a call waited too long for its answer");
      co_await refuse(503);
      break;
    case Outcome::kNobodyWaits:  // the client left, or the server stops
      break;
  }
}

// Hands the body to the bridge and waits, holding no thread, until the answer comes, the client
// leaves, the answer's time is up or the server stops. Bytes the client sends after its request
// are read and dropped meanwhile: a read that ends tells that the client has gone.
asio::awaitable<Connection::Outcome> Connection::wait_for_answer(std::string body) {
  slot_ = std::make_shared<CallSlot>();
  phase_ = Phase::kWaiting;
  ++server_.waiting_calls;
  struct WaitEnd {
    Connection& c;
    ~WaitEnd() {
      --c.server_.waiting_calls;
      std::lock_guard lock(c.slot_->mutex);
      c.slot_->wake = nullptr;  // a late answer finds the slot and is dropped
    }
  };
  const WaitEnd wait_end{*this};
  slot_->wake = [self = shared_from_this()] {
    asio::post(self->server_.io, [self] {
      if (self->phase_ != Phase::kWaiting) return;
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  };
  set_deadline(Clock::now() + server_.options.answer_timeout);
  asio::post(server_.handlers, [&on_request = server_.on_request, slot = slot_,
                                body = std::move(body)]() mutable {
    try {
      on_request(std::move(body), [slot](std::string answer) { slot->deliver(std::move(answer)); });
    } catch (const std::exception& e) {
      log::error(log::kBrowser, std::string("the request handler failed: ") + e.what());
      slot->deliver(std::nullopt);
    } catch (...) {
      log::error(log::kBrowser, "the request handler failed");
      slot->deliver(std::nullopt);
    }
  });
  std::vector<char> dropped(256);
  for (;;) {
    {
      std::lock_guard lock(slot_->mutex);
      if (slot_->answer) co_return Outcome{Outcome::kAnswered, std::move(*slot_->answer)};
      if (slot_->failed) co_return Outcome{Outcome::kFailed, {}};
    }
    if (timed_out_) co_return Outcome{Outcome::kTooLong, {}};
    if (server_.stopping) co_return Outcome{Outcome::kNobodyWaits, {}};
    const auto [ec, n] = co_await socket_.async_read_some(asio::buffer(dropped), kNoThrow);
    // Cancelled: an answer, the deadline or the stop; look again.
    if (ec == asio::error::operation_aborted) continue;
    // The client has gone (closed or reset): the late answer finds the slot and is dropped.
    if (ec) co_return Outcome{Outcome::kNobodyWaits, {}};
  }
}

sys::SysResult<void> Server::listen(std::uint16_t wanted_port) {
  const auto failed = [](const error_code& ec) {
    return unexpected(sys::OsError{static_cast<std::uint32_t>(ec.value())});
  };
  error_code ec;
  acceptor.open(tcp::v4(), ec);
  if (ec) return failed(ec);
  not_inherited(acceptor.native_handle());
  // No other program may bind the same port beside us and take our connections.
  acceptor.set_option(ExclusiveAddressUse{}, ec);
  if (ec) return failed(ec);
  acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), wanted_port), ec);
  if (ec) return failed(ec);
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return failed(ec);
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  if (ec) return failed(ec);
  port = bound.port();
  return {};
}

// A flood of connections without the token must not shut the page out: the oldest gives way.
void Server::make_room() {
  while (untrusted.size() >= BrowserServer::kMaxUntrustedConnections) untrusted.front()->evict();
}

asio::awaitable<void> Server::accept_loop() {
  asio::steady_timer pause(io);
  while (!stopping) {
    auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
    if (stopping) break;
    if (ec) {
      // A client that gave up while queued is no failure of ours; anything else (no memory, no
      // sockets left) is waited out a little rather than tried again at once.
      if (ec == asio::error::connection_aborted || ec == asio::error::connection_reset) continue;
      log::warn(log::kBrowser, "accepting a connection failed: " +
                                   sys::os_error_text(static_cast<std::uint32_t>(ec.value())));
      pause.expires_after(100ms);
      co_await pause.async_wait(kNoThrow);
      continue;
    }
    not_inherited(socket.native_handle());
    make_room();
    asio::co_spawn(io, Connection::run(std::make_shared<Connection>(*this, std::move(socket))),
                   [](std::exception_ptr e) {
                     if (!e) return;
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& x) {
                       log::error(log::kBrowser,
                                  std::string("serving a connection failed: ") + x.what());
                     } catch (...) {
                       log::error(log::kBrowser, "serving a connection failed");
                     }
                   });
  }
}

void Server::stop_serving() {
  stopping = true;
  error_code ignored;
  acceptor.close(ignored);
  // A connection may end (and leave the list) while it is told.
  const std::vector<Connection*> all(connections.begin(), connections.end());
  for (Connection* connection : all) connection->stop();
}

}  // namespace

struct BrowserServer::State : Server {};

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
  state->token = encode_hex(*random);
  if (auto listening = state->listen(options.port); !listening) return listening;
  asio::co_spawn(state->io, state->accept_loop(), asio::detached);
  try {
    state->io_thread = std::thread([s = state.get()] {
      try {
        s->io.run();
      } catch (const std::exception& e) {
        log::error(log::kBrowser, std::string("the server stopped: ") + e.what());
      }
    });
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
  if (!state_ || !state_->io_thread.joinable()) return;
  asio::post(state_->io, [s = state_.get()] { s->stop_serving(); });
  state_->io_thread.join();
  // A handler still running finishes; its answer finds no connection and is dropped.
  state_->handlers.join();
}

}  // namespace keldrin::app
