// Requests from the page: routing to commands and shell operations, answers with their ids,
// and commands run one at a time on the command thread.
#include "app/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "commands/records.h"

namespace keldrin::app {
namespace {

std::atomic<int> g_running{0};
std::atomic<int> g_overlaps{0};
std::vector<std::string> g_order;
std::mutex g_order_mutex;

Result<UninstallResult> slow_uninstall(SoftwareEntry entry, bool) {
  if (++g_running > 1) ++g_overlaps;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard lock(g_order_mutex);
    g_order.push_back(entry.name);
  }
  --g_running;
  return UninstallResult{entry.name, true, "卸载完成", false};
}

class FakeShell : public ShellOps {
 public:
  void run(const std::string& op, const json::object& args, Done done) override {
    ops.push_back(op);
    if (op == "version") return done(Answer::success(json::string("1.0.2")));
    if (op == "confirm") return done(Answer::success(args.contains("text")));
    done(Answer::failure("unknown operation: " + op));
  }
  std::vector<std::string> ops;
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    dispatcher_.add_inline("uninstall_software", {"entry", "forceSilent"}, &slow_uninstall);
  }

  // Sends a request; its one answer, when it comes.
  std::future<std::string> send(const std::string& request) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    bridge_.handle(request, [promise](std::string a) { promise->set_value(std::move(a)); });
    return future;
  }

  // Sends a request and waits for its one answer.
  json::value call(const std::string& request) {
    auto future = send(request);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << request;
    return *parse_json_text(future.get());
  }

  Dispatcher dispatcher_;
  CommandRunner runner_;
  FakeShell shell_;
  Bridge bridge_{dispatcher_, runner_, shell_};
};

std::string uninstall_request(const std::string& name, int id) {
  return R"({"kind":"command","cmd":"uninstall_software","id":)" + std::to_string(id) +
         R"(,"args":{"entry":{"name":")" + name +
         R"(","is_system":false,"registry_key":"K","source":"HKLM"},"forceSilent":false}})";
}

TEST_F(BridgeTest, CommandAnswersCarryTheIdAndTheResult) {
  EXPECT_EQ(
      json::serialize(call(uninstall_request("A", 7))),
      R"({"id":7,"ok":true,"value":{"name":"A","success":true,"message":"卸载完成","used_silent":false}})");
  EXPECT_EQ(
      json::serialize(call(R"({"kind":"command","cmd":"uninstall_software","args":{}})")),
      R"({"ok":false,"error":"invalid args `entry` for command `uninstall_software`: command )"
      R"(uninstall_software missing required key entry"})");
}

TEST_F(BridgeTest, RefusalsAreAnsweredNotDropped) {
  const struct {
    const char* request;
    const char* error;
  } cases[] = {
      {R"({"kind":"command","cmd":"Uninstall_Software","id":1})",
       "unknown command: Uninstall_Software"},
      {R"({"kind":"command","id":2})", "malformed request: no command name"},
      {R"({"kind":"teleport","id":3})", "malformed request: unknown kind"},
      {R"([1,2])", "malformed request: not an object"},
      {R"({"kind":)", "序列化错误: "},
      {R"({"kind":"shell","op":"format_disk","id":4})", "unknown operation: format_disk"},
      // Found by fuzzing: an id that reads as infinity was echoed as text no JSON reader takes.
      {R"({"kind":"ready","id":90071992e4740991})", "malformed request: id is not an integer"},
      {R"({"kind":"ready","id":"7"})", "malformed request: id is not an integer"},
  };
  for (const auto& c : cases) {
    const json::value answer = call(c.request);
    EXPECT_EQ(answer.at("ok"), json::value(false)) << c.request;
    EXPECT_TRUE(std::string(answer.at("error").as_string()).starts_with(c.error)) << answer;
  }
}

TEST_F(BridgeTest, ShellOperationsGetTheirArguments) {
  EXPECT_EQ(json::serialize(call(R"({"kind":"shell","op":"version","id":9})")),
            R"({"id":9,"ok":true,"value":"1.0.2"})");
  EXPECT_EQ(call(R"({"kind":"shell","op":"confirm","args":{"text":"确定？"},"id":10})").at("value"),
            json::value(true));
}

TEST_F(BridgeTest, EveryRequestIsAnsweredEvenWhenTheProgramEnds) {
  // The greeting needs nothing done, but browser mode holds a connection open until it is answered.
  EXPECT_EQ(json::serialize(call(R"({"kind":"ready"})")), R"({"ok":true,"value":null})");

  // Commands still queued when the runner stops are refused, not forgotten.
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 3; ++i) {
    answers.push_back(send(uninstall_request(std::string("Q").append(std::to_string(i)), i)));
  }
  runner_.stop();
  answers.push_back(send(uninstall_request("Late", 3)));
  int refused = 0;
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const json::value v = *parse_json_text(answer.get());
    if (v.at("ok") == json::value(false)) {
      EXPECT_EQ(v.at("error"), json::value("克德林正在退出，命令未执行"));
      ++refused;
    }
  }
  // The first may have started before the stop; the rest and the late one are refused.
  EXPECT_GE(refused, 3);
}

// An uninstaller may wait for its user as long as it likes; meanwhile the page can ask what runs.
TEST_F(BridgeTest, TellsAtOnceWhatRunsAndHowManyWait) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  dispatcher_.add_inline("hold", {"entry"}, [released](const SoftwareEntry&) { released.wait(); });
  EXPECT_EQ(json::serialize(call(R"({"kind":"shell","op":"status"})").at("value")),
            R"({"running":null,"waiting":0})");

  std::vector<std::future<std::string>> answers;
  for (const char* name : {"Aurora Reader", "Old Calc"}) {
    answers.push_back(send(R"({"kind":"command","cmd":"hold","args":{"entry":{"name":")" +
                           std::string(name) +
                           R"(","is_system":false,"registry_key":"K","source":"HKCU"}}})"));
  }
  json::value status;
  for (int i = 0; i < 500; ++i) {
    status = call(R"({"kind":"shell","op":"status"})").at("value");
    if (!status.at("running").is_null()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status.at("running").at("command"), json::value("hold"));
  EXPECT_EQ(status.at("running").at("detail"), json::value("Aurora Reader"));
  EXPECT_EQ(status.at("waiting"), json::value(1));
  release.set_value();
  for (auto& answer : answers) {
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
}

TEST_F(BridgeTest, CommandsSentAtOnceRunOneAtATimeInOrder) {
  g_order.clear();
  // All four are queued before the first has finished (each takes 20 ms).
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(send(uninstall_request(std::string("P").append(std::to_string(i)), i)));
  }
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(parse_json_text(answers[i].get())->at("id"), json::value(i));
  }
  EXPECT_EQ(g_overlaps.load(), 0);
  EXPECT_EQ(g_order, (std::vector<std::string>{"P0", "P1", "P2", "P3"}));
}

}  // namespace
}  // namespace keldrin::app
