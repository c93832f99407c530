// vantro_check_update as the page and keldrin-cli reach it: through the command table, beside
// the command thread that runs everything else one at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "app/bridge.h"
#include "app/command_runner.h"
#include "backend/command_table.h"
#include "wine/support/loopback_server.h"
#include "wine/support/no_shell.h"
#include "wine/support/update_fixtures.h"

namespace keldrin {
namespace {

using namespace std::chrono_literals;

TEST(UpdateCommand, ACheckNeitherWaitsForNorHoldsUpTheCommandThread) {
  test::LoopbackServer server;
  server.answer("/latest.json", {200, test::update_manifest("1.0.3", "修复若干问题")});
  Dispatcher dispatcher;
  register_commands(dispatcher,
                    {server.url("/latest.json"), test::fixture_update_key(), true, "1.0.2"});
  // Stands in for an uninstall: holds the command thread until the test lets it go.
  std::promise<void> finish;
  dispatcher.add_inline("hold_command_thread", {},
                        [finished = finish.get_future().share()] { finished.wait(); });
  app::CommandRunner runner;
  test::NoShell shell;
  app::Bridge bridge(dispatcher, runner, shell);
  const auto send = [&](const char* command, const char* args = "{}") {
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = promise->get_future();
    bridge.handle(
        std::string(R"({"kind":"command","cmd":")") + command + R"(","args":)" + args + "}",
        [promise](std::string a) { promise->set_value(std::move(a)); });
    return answer;
  };
  const std::string found = R"({"ok":true,"value":"v1.0.3\n修复若干问题"})";

  auto held = send("hold_command_thread");
  auto check = send("vantro_check_update");
  ASSERT_EQ(check.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(check.get(), found);
  EXPECT_EQ(held.wait_for(0s), std::future_status::timeout);
  finish.set_value();
  ASSERT_EQ(held.wait_for(10s), std::future_status::ready);

  // The server keeps the next check waiting; a command sent after it is answered meanwhile.
  server.hold();
  auto slow = send("vantro_check_update");
  auto icon = send("get_icon_base64", R"({"iconPath":""})");
  ASSERT_EQ(icon.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(icon.get(), R"({"ok":true,"value":null})");
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
  server.release();
  ASSERT_EQ(slow.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(slow.get(), found);
}

}  // namespace
}  // namespace keldrin
