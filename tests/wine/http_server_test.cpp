// Browser mode's server over real loopback connections.
#include "app/http_server.h"

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge.h"
#include "app/browser_mode.h"
#include "app/page_files.h"
#include "app/request_limits.h"
#include "commands/json_write.h"
#include "monitor/diff.h"
#include "wine/support/http_client.h"
#include "wine/support/no_shell.h"
#include "wine/support/test_env.h"
#include "wine/support/watchdog.h"

namespace keldrin::app {
namespace {

using test::Client;
using test::parse_reply;
using test::Reply;
using test::WinsockUse;

using namespace std::chrono_literals;

// A request handler that records what it gets. Calls whose body contains "slow" wait until the
// test answers them; the others are answered at once with the request echoed.
class FakeBridge {
 public:
  RequestHandler handler() {
    return [this](std::string request, AnswerFn answer) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (request.find("slow") != std::string::npos) {
        held_.push_back(std::move(answer));
        changed_.notify_all();
        return;
      }
      answer(R"({"ok":true,"value":)" + request + "}");
    };
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits for a held call; its answer function, or an empty one after a few seconds.
  AnswerFn take_held() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 5s, [this] { return !held_.empty(); })) return {};
    AnswerFn answer = std::move(held_.front());
    held_.erase(held_.begin());
    return answer;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> requests_;
  std::vector<AnswerFn> held_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start(bridge_.handler())); }

  std::string own_host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  std::string call(std::string_view body, std::string_view extra_headers = {}) const {
    return test::invoke_request(server_.port(), server_.token(), body, extra_headers);
  }

  Reply exchange(std::string_view request) {
    Client client(server_.port());
    EXPECT_TRUE(client.connected());
    client.send(request);
    return parse_reply(client.receive_all());
  }

  WinsockUse winsock_;
  FakeBridge bridge_;
  BrowserServer server_;
};

TEST_F(ServerTest, AddressCarriesPortAndAFreshToken) {
  EXPECT_NE(server_.port(), 0);
  EXPECT_TRUE(std::regex_match(server_.token(), std::regex("[0-9a-f]{32}"))) << server_.token();
  EXPECT_EQ(server_.address(), "http://127.0.0.1:" + std::to_string(server_.port()) +
                                   "/index.html#token=" + server_.token());

  BrowserServer other;
  ASSERT_TRUE(other.start(bridge_.handler()));
  EXPECT_NE(other.port(), server_.port());
  EXPECT_NE(other.token(), server_.token());
  // The port is ours alone while we listen.
  BrowserServer same_port;
  EXPECT_FALSE(same_port.start(bridge_.handler(), {other.port()}));
  EXPECT_FALSE(other.start(bridge_.handler()));  // a server starts once
}

TEST_F(ServerTest, ServesEveryPageFileWithItsType) {
  if (!find_page_file("/index.html")) {
    GTEST_SKIP() << "this test executable carries no page resources";
  }
  for (const PageRoute& route : kPageRoutes) {
    const std::span<const std::uint8_t> bytes = find_page_file(route.path)->bytes;
    const Reply got = exchange("GET " + std::string(route.path) +
                               " HTTP/1.1\r\nHost: " + own_host() + "\r\n\r\n");
    EXPECT_EQ(got.status, 200) << route.path;
    EXPECT_EQ(got.header("Content-Type"), route.content_type) << route.path;
    EXPECT_EQ(got.header("Cache-Control"), "no-store");
    EXPECT_NE(got.header("Content-Security-Policy"), "(none)");
    EXPECT_EQ(got.body, std::string(bytes.begin(), bytes.end())) << route.path;

    const Reply head =
        exchange("HEAD " + std::string(route.path) +
                 " HTTP/1.1\r\nHost: localhost:" + std::to_string(server_.port()) + "\r\n\r\n");
    EXPECT_EQ(head.status, 200) << route.path;
    EXPECT_EQ(head.header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(head.body, "");
  }
}

TEST_F(ServerTest, PassesACallToTheBridgeAndReturnsItsAnswer) {
  const std::string body = R"({"kind":"command","cmd":"scan_software","args":{"名":"克德林"}})";
  // The head and the body arrive separately, as they may from a browser.
  Client client(server_.port());
  ASSERT_TRUE(client.connected());
  const std::string request = call(body);
  client.send(request.substr(0, request.size() - body.size()));
  std::this_thread::sleep_for(50ms);
  client.send(body);
  const Reply got = parse_reply(client.receive_all());
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.header("Connection"), "close");
  EXPECT_EQ(got.body, R"({"ok":true,"value":)" + body + "}");
  EXPECT_EQ(bridge_.requests(), std::vector<std::string>{body});
}

TEST_F(ServerTest, AnswersContinueBeforeTheBody) {
  const std::string body = R"({"kind":"shell","op":"version","args":{}})";
  const std::string request = call(body, "Expect: 100-continue\r\n");
  Client client(server_.port());
  client.send(request.substr(0, request.size() - body.size()));
  EXPECT_EQ(client.receive(25), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send(body);
  EXPECT_EQ(parse_reply(client.receive_all()).status, 200);
}

// One request per way the server refuses (the whole policy is tested without sockets, in
// http_request_test.cpp): a request that cannot be read, and one the policy turns away, with the
// headers its status needs.
TEST_F(ServerTest, RefusesWithoutStartingAnything) {
  const std::string body = R"({"kind":"shell","op":"exit","args":{"code":0}})";
  const std::string own = "Host: " + own_host() + "\r\n";
  const struct {
    const char* why;
    std::string request;
    int status;
    const char* allow;
  } cases[] = {
      {"a malformed request", "GET / HTTP/1.1\r\nHost " + own_host() + "\r\n\r\n", 400, "(none)"},
      {"no token",
       "POST /api/invoke HTTP/1.1\r\n" + own + "Content-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
       401, "(none)"},
      {"reading the bridge",
       "GET /api/invoke HTTP/1.1\r\n" + own + "X-Keldrin-Token: " + server_.token() + "\r\n\r\n",
       405, "POST"},
  };
  for (const auto& c : cases) {
    const Reply got = exchange(c.request);
    EXPECT_EQ(got.status, c.status) << c.why;
    EXPECT_EQ(got.header("Allow"), c.allow) << c.why;
    EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size())) << c.why;
  }
  EXPECT_EQ(bridge_.requests(), std::vector<std::string>{});
}

// Only the head goes out: a refusal must come without waiting for a body that may never come
// (the client gives up long before the server's own idle timeout).
TEST_F(ServerTest, RefusesFromTheHeadAlone) {
  const std::string head =
      "POST /api/invoke HTTP/1.1\r\nHost: " + own_host() + "\r\nContent-Type: application/json\r\n";
  const std::string token = "X-Keldrin-Token: " + server_.token() + "\r\n";
  const struct {
    const char* why;
    std::string request;
    int status;
  } cases[] = {
      {"one byte too many",
       head + token + "Content-Length: " + std::to_string(kMaxRequestLength + 1) +
           "\r\n\r\n{\"kind\":",
       413},
      {"no token", head + "Content-Length: 100\r\n\r\n", 401},
  };
  for (const auto& c : cases) {
    Client client(server_.port());
    client.send(c.request);
    EXPECT_EQ(parse_reply(client.receive_all()).status, c.status) << c.why;
  }
  EXPECT_EQ(bridge_.requests(), std::vector<std::string>{});
}

TEST_F(ServerTest, ServesOtherConnectionsWhileACallWaits) {
  Client slow(server_.port());
  ASSERT_TRUE(slow.send(call(R"({"cmd":"slow"})")));
  AnswerFn held = bridge_.take_held();
  ASSERT_TRUE(held);

  const Reply fast = exchange(call(R"({"cmd":"fast"})"));
  EXPECT_EQ(fast.status, 200);
  EXPECT_EQ(fast.body, R"({"ok":true,"value":{"cmd":"fast"}})");

  held(R"({"ok":true,"value":"late"})");
  held(R"({"ok":true,"value":"twice"})");  // a second answer is ignored
  const Reply late = parse_reply(slow.receive_all());
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.body, R"({"ok":true,"value":"late"})");
}

// A browser keeps a connection for every call it waits on; however many wait, the page and
// other calls are still served.
TEST_F(ServerTest, ManyWaitingCallsDoNotStopThePage) {
  std::vector<std::unique_ptr<Client>> waiting;
  std::vector<AnswerFn> held;
  for (int i = 0; i < 40; ++i) {
    waiting.push_back(std::make_unique<Client>(server_.port()));
    ASSERT_TRUE(waiting.back()->send(call(R"({"cmd":"slow"})")));
    held.push_back(bridge_.take_held());
    ASSERT_TRUE(held.back()) << i;
  }
  EXPECT_EQ(server_.waiting_calls(), 40u);
  EXPECT_EQ(exchange("GET /index.html HTTP/1.1\r\nHost: " + own_host() + "\r\n\r\n").status,
            find_page_file("/index.html") ? 200 : 500);
  EXPECT_EQ(exchange(call(R"({"cmd":"fast"})")).body, R"({"ok":true,"value":{"cmd":"fast"}})");
  for (std::size_t i = 0; i < held.size(); ++i) {
    held[i](R"({"ok":true,"value":)" + std::to_string(i) + "}");
    EXPECT_EQ(parse_reply(waiting[i]->receive_all()).body,
              R"({"ok":true,"value":)" + std::to_string(i) + "}");
  }
}

TEST_F(ServerTest, AWaitEndsWhenItsClientLeaves) {
  {
    Client leaving(server_.port());
    ASSERT_TRUE(leaving.send(call(R"({"cmd":"slow"})")));
    ASSERT_TRUE(bridge_.take_held());
    EXPECT_EQ(server_.waiting_calls(), 1u);
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server_.waiting_calls() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(server_.waiting_calls(), 0u);
}

TEST(BrowserServer, ACallWaitingTooLongIsAnsweredWithAnError) {
  WinsockUse winsock;
  FakeBridge bridge;
  BrowserServer server;
  ASSERT_TRUE(server.start(bridge.handler(), {0, 300ms}));
  const std::string body = R"({"cmd":"slow"})";
  const Reply got =
      test::http_exchange(server.port(), test::invoke_request(server.port(), server.token(), body));
  EXPECT_EQ(got.status, 503);
  AnswerFn late = bridge.take_held();
  ASSERT_TRUE(late);
  late(R"({"ok":true,"value":null})");  // nobody waits for it any more
}

// The page's greeting and every other request through the real bridge get their answer, so no
// number of them can use up the server.
TEST(BrowserServer, EveryBridgeRequestIsAnswered) {
  WinsockUse winsock;
  Dispatcher dispatcher;
  dispatcher.add_inline(
      "echo_name", {"name"}, +[](std::string name) -> Result<std::string> { return name; });
  CommandRunner runner;
  test::NoShell shell;
  Bridge bridge(dispatcher, runner, shell);
  BrowserServer server;
  ASSERT_TRUE(server.start(bridge.handler()));
  const auto post = [&](std::string_view body) {
    return test::http_exchange(server.port(),
                               test::invoke_request(server.port(), server.token(), body));
  };
  for (int i = 0; i < 40; ++i) {
    const Reply ready = post(R"({"kind":"ready"})");
    ASSERT_EQ(ready.status, 200) << i;
    EXPECT_EQ(ready.body, R"({"ok":true,"value":null})");
  }
  EXPECT_EQ(test::http_exchange(server.port(), "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                   std::to_string(server.port()) + "\r\n\r\n")
                .status,
            find_page_file("/index.html") ? 200 : 500);
  EXPECT_EQ(post(R"({"kind":"command","cmd":"echo_name","id":1,"args":{"name":"克德林"}})").body,
            R"({"id":1,"ok":true,"value":"克德林"})");
}

// A bounded burst of hostile connections (no token, another site's Host or Origin, a body far
// too large, a body that never finishes, connections that say nothing) leaves the real page and
// the real client served, at once.
TEST_F(ServerTest, ABurstOfBadRequestsLeavesTheRealClientServed) {
  const std::string own = "Host: " + own_host() + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::string token = "X-Keldrin-Token: " + server_.token() + "\r\n";
  const std::vector<std::string> bad = {
      "POST /api/invoke HTTP/1.1\r\n" + own + json + "Content-Length: 2\r\n\r\n{}",
      "GET / HTTP/1.1\r\nHost: attacker.example:" + std::to_string(server_.port()) + "\r\n\r\n",
      "POST /api/invoke HTTP/1.1\r\n" + own + token + json +
          "Origin: https://attacker.example\r\nContent-Length: 2\r\n\r\n{}",
      "POST /api/invoke HTTP/1.1\r\n" + own + token + json + "Content-Length: 99999999999\r\n\r\n",
      // Announces a body and sends a little of it.
      "POST /api/invoke HTTP/1.1\r\n" + own + token + json + "Content-Length: 1000\r\n\r\n{\"k",
      // Half a head.
      "GET /index.html HTTP/1.1\r\nHo",
  };
  std::vector<std::unique_ptr<Client>> burst;
  for (int round = 0; round < 4; ++round) {
    for (const std::string& request : bad) {
      burst.push_back(std::make_unique<Client>(server_.port()));
      burst.back()->send(request);
    }
    // And connections that send nothing at all.
    burst.push_back(std::make_unique<Client>(server_.port()));
  }
  const auto started = std::chrono::steady_clock::now();
  const Reply page = exchange("GET /index.html HTTP/1.1\r\n" + own + "\r\n");
  EXPECT_EQ(page.status, find_page_file("/index.html") ? 200 : 500);
  EXPECT_EQ(exchange(call(R"({"cmd":"real"})")).body, R"({"ok":true,"value":{"cmd":"real"}})");
  // Served beside the burst, not after its connections have timed out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(bridge_.requests(), std::vector<std::string>{R"({"cmd":"real"})"});
}

// Keeps a byte going out on each of its connections every 200 ms, so that none of them is ever
// silent, until it is destroyed.
class Trickle {
 public:
  explicit Trickle(std::vector<std::unique_ptr<Client>>& clients)
      : thread_([this, &clients] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            for (auto& client : clients) client->send("a");
            stopped_.wait_for(lock, 200ms, [this] { return stop_; });
          }
        }) {}
  ~Trickle() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    test::join(thread_, "the trickle of slow connections to stop");
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// Connections without the token that send their heads a byte at a time and never finish them,
// far more than a server of reading slots had slots: the page and a call with the token are
// served beside them while every one of them is still sending.
TEST_F(ServerTest, SlowConnectionsWithoutTheTokenDelayNeitherThePageNorACall) {
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Client>(server_.port()));
    ASSERT_TRUE(
        slow.back()->send("GET /index.html HTTP/1.1\r\nHost: " + own_host() + "\r\nX-Padding: "))
        << i;
  }
  const Trickle trickle(slow);
  EXPECT_EQ(exchange("GET /index.html HTTP/1.1\r\nHost: " + own_host() + "\r\n\r\n").status,
            find_page_file("/index.html") ? 200 : 500);
  EXPECT_EQ(exchange(call(R"({"cmd":"real"})")).body, R"({"ok":true,"value":{"cmd":"real"}})");
  EXPECT_EQ(bridge_.requests(), std::vector<std::string>{R"({"cmd":"real"})"});
}

// However steadily its bytes come, a head must be complete soon after the connection was taken.
TEST(BrowserServer, AHeadThatTakesTooLongIsCutOff) {
  WinsockUse winsock;
  FakeBridge bridge;
  BrowserServer server;
  BrowserServer::Options options;
  options.head_timeout = 500ms;
  ASSERT_TRUE(server.start(bridge.handler(), options));
  std::vector<std::unique_ptr<Client>> slow;
  slow.push_back(std::make_unique<Client>(server.port()));
  ASSERT_TRUE(slow.back()->send("GET /index.html HTTP/1.1\r\nX-Padding: "));
  const Trickle trickle(slow);
  // Closed without an answer, long before the client's own patience (5 s of silence) ends.
  EXPECT_EQ(slow.back()->receive_until_closed(), "");
}

// Connections without the token beyond the server's cap: the oldest of them give way to the
// newest, so the page still gets in.
TEST(BrowserServer, ConnectionsWithoutTheTokenBeyondTheCapMakeTheOldestGiveWay) {
  WinsockUse winsock;
  FakeBridge bridge;
  BrowserServer server;
  BrowserServer::Options options;
  options.head_timeout = 2min;  // none of them is cut off for its time
  ASSERT_TRUE(server.start(bridge.handler(), options));
  const std::string own_host = "127.0.0.1:" + std::to_string(server.port());
  std::vector<std::unique_ptr<Client>> waiting;
  for (std::size_t i = 0; i < BrowserServer::kMaxUntrustedConnections + 44; ++i) {
    waiting.push_back(std::make_unique<Client>(server.port(), 300ms));
    ASSERT_TRUE(waiting.back()->send("GET /index.html HTTP/1.1\r\nHo")) << i;
  }
  EXPECT_EQ(test::http_exchange(server.port(),
                                "GET /index.html HTTP/1.1\r\nHost: " + own_host + "\r\n\r\n")
                .status,
            find_page_file("/index.html") ? 200 : 500);
  EXPECT_EQ(waiting.front()->receive_until_closed(), "") << "the oldest was closed";
  EXPECT_EQ(waiting.back()->receive_until_closed(), std::nullopt) << "the newest is still open";
}

// Calls with the token that announce the largest body allowed and send nothing of it: nothing is
// set aside for a body before its bytes arrive.
TEST_F(ServerTest, AnnouncedBodiesAreNotSetAsideBeforeTheyArrive) {
  const std::int64_t before = static_cast<std::int64_t>(test::committed_private_bytes());
  std::vector<std::unique_ptr<Client>> callers;
  for (int i = 0; i < 8; ++i) {
    callers.push_back(std::make_unique<Client>(server_.port()));
    ASSERT_TRUE(callers.back()->send(
        "POST /api/invoke HTTP/1.1\r\nHost: " + own_host() +
        "\r\nContent-Type: application/json\r\nX-Keldrin-Token: " + server_.token() +
        "\r\nContent-Length: " + std::to_string(kMaxRequestLength) +
        "\r\nExpect: 100-continue\r\n\r\n"));
    // The head was read and passed every check: the server waits for the body.
    ASSERT_EQ(callers.back()->receive(25), "HTTP/1.1 100 Continue\r\n\r\n") << i;
  }
  const std::int64_t grown = static_cast<std::int64_t>(test::committed_private_bytes()) - before;
  EXPECT_LT(grown, std::int64_t{64} << 20) << grown / (1 << 20) << " MiB";
}

// The page's heaviest call through the real bridge and the comparison it starts: a body far over
// what one read takes (and over the 16 MiB a request was once limited to), and an answer far
// over what one send takes.
TEST(BrowserServer, CarriesAComparisonOfTwoLargeSnapshots) {
  WinsockUse winsock;
  Dispatcher dispatcher;
  dispatcher.add_inline("monitor_compute_diff", {"before", "after"}, &compute_diff);
  CommandRunner runner;
  test::NoShell shell;
  Bridge bridge(dispatcher, runner, shell);
  BrowserServer server;
  ASSERT_TRUE(server.start(bridge.handler()));

  SystemSnapshot before, after;
  const auto path = [](int i) {
    return "\\\\?\\C:\\Program Files\\Vendor " + std::to_string(i % 50) + "\\模块\\" +
           std::to_string(i) + "\\component.dll";
  };
  for (int i = 0; i < 150'000; ++i) {
    before.files.insert(path(i));
    after.files.insert(path(i));
    after.files.insert(path(i + 150'000));
  }
  std::string body = R"({"kind":"command","cmd":"monitor_compute_diff","id":7,"args":{"before":)";
  JsonWriter out(body);
  write_json(out, before);
  body += R"(,"after":)";
  write_json(out, after);
  body += "}}";
  ASSERT_GT(body.size(), std::size_t{24} << 20);

  // Parsing and comparing 300,000 paths is real work, which on a busy machine keeps the
  // connection silent longer than the client's usual few seconds.
  const Reply got = test::http_exchange(
      server.port(), test::invoke_request(server.port(), server.token(), body), 60s);
  ASSERT_EQ(got.status, 200) << "no whole answer to the comparison: none within 60 s of silence";
  EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
  auto answer = parse_json_text(got.body);
  ASSERT_TRUE(answer) << got.body.substr(0, 200);
  EXPECT_EQ(answer->at("id"), json::value(7));
  const json::array& added = answer->at("value").at("added_files").as_array();
  ASSERT_EQ(added.size(), 150'000u);
  EXPECT_EQ(added.front(), json::value(path(150'000)));
  EXPECT_EQ(added.back(), json::value(path(299'999)));
}

TEST_F(ServerTest, StopEndsWaitingConnectionsAndIgnoresLateAnswers) {
  Client waiting(server_.port());
  ASSERT_TRUE(waiting.send(call(R"({"cmd":"slow"})")));
  AnswerFn held = bridge_.take_held();
  ASSERT_TRUE(held);
  Client silent(server_.port());
  ASSERT_TRUE(silent.send("GET / HT"));

  const auto before = std::chrono::steady_clock::now();
  server_.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(waiting.receive_all(), "");
  EXPECT_EQ(silent.receive_all(), "");
  held(R"({"ok":true,"value":null})");
  server_.stop();
  EXPECT_FALSE(Client(server_.port()).connected());
}

TEST(BrowserMode, ExitFromACallEndsRunWithItsCode) {
  WinsockUse winsock;
  ::SetEnvironmentVariableW(L"KELDRIN_OPEN_BROWSER", L"0");
  BrowserMode mode;
  int code = -1;
  std::thread running([&] {
    code = mode.run([&mode](std::string, AnswerFn answer) {
      answer(R"({"ok":true,"value":null})");
      mode.exit(7);
    });
  });
  std::smatch parts;
  std::string address;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((address = mode.address()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(std::regex_match(
      address, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)/index\.html#token=([0-9a-f]{32}))")))
      << address;
  const std::string body = R"({"kind":"shell","op":"exit","args":{"code":7}})";
  Client client(static_cast<std::uint16_t>(std::stoi(parts[1])));
  client.send("POST /api/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + parts[1].str() +
              "\r\nContent-Type: application/json\r\nX-Keldrin-Token: " + parts[2].str() +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(parse_reply(client.receive_all()).body, R"({"ok":true,"value":null})");
  test::join(running, "browser mode to end after the exit call");
  EXPECT_EQ(code, 7);
  ::SetEnvironmentVariableW(L"KELDRIN_OPEN_BROWSER", nullptr);
}

TEST(BrowserMode, ExitBeforeRunReturnsAtOnce) {
  BrowserMode mode;
  mode.exit(3);
  mode.exit(4);
  EXPECT_EQ(mode.run([](std::string, AnswerFn) {}), 3);
  EXPECT_EQ(mode.address(), "");
}

}  // namespace
}  // namespace keldrin::app
