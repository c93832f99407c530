// The page's host operations: opening an address is the front end's to do, on its own terms; the
// update operations wait for the network on threads of their own and run only a verified
// installer.
#include "app/shell_ops.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "system/environment.h"
#include "system/files.h"
#include "system/wide.h"
#include "wine/support/loopback_server.h"
#include "wine/support/test_env.h"
#include "wine/support/update_fixtures.h"

namespace keldrin::app {
namespace {

// An answer's value as a document: the result, or the error text as a JSON string.
json::value value_of(const Answer& answer) {
  if (!answer.ok) return json::value(answer.error);
  auto value = parse_json_text(answer.value_text());
  return value ? *value : json::value();
}

using namespace std::chrono_literals;

// Records what the operations ask of the front end and answers only when the test says so, as
// the window does from its own queue.
class RecordingUi : public ShellUi {
 public:
  void alert(std::string) override {}
  void confirm(std::string, std::function<void(bool)> done) override { done(false); }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }
  void open_url(std::string url, std::function<void(bool)> done) override {
    opened.push_back(std::move(url));
    pending = std::move(done);
  }
  // Exit may be asked for from an update's own thread.
  std::vector<int> exit_codes() {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }

  std::vector<std::string> opened;
  std::function<void(bool)> pending;

 private:
  std::mutex mutex_;
  std::vector<int> exit_codes_;
};

TEST(ShellOps, OpeningIsLeftToTheFrontEndAndAnsweredWhenItIsDone) {
  RecordingUi ui;
  AppShellOps ops(ui, /*native_dialogs=*/true, update::build_settings());
  std::optional<Answer> answer;
  const auto run = [&](std::string_view url) {
    answer.reset();
    json::object args;
    args["url"] = url;
    ops.run("open", args, [&](Answer a) { answer = std::move(a); });
  };

  run("tel:+861234");
  ASSERT_EQ(ui.opened, std::vector<std::string>{"tel:+861234"});
  EXPECT_FALSE(answer);  // nothing opened yet: the window does it later, outside the web view
  ui.pending(true);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);

  run("mailto:support@vantro.example");
  ui.pending(false);
  EXPECT_EQ(answer->error, "无法打开: mailto:support@vantro.example");

  run("file:///C:/Windows/System32/cmd.exe");
  EXPECT_EQ(answer->error, "不支持的地址: file:///C:/Windows/System32/cmd.exe");
  EXPECT_EQ(ui.opened.size(), 2u);
}

class UpdateOps : public ::testing::Test {
 protected:
  // Runs an operation; its answer comes later, from another thread.
  std::future<Answer> run(const std::string& op, json::object args = {}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    ops_.run(op, args, [promise](Answer a) { promise->set_value(std::move(a)); });
    return answer;
  }

  static Answer wait(std::future<Answer>& answer) {
    EXPECT_EQ(answer.wait_for(60s), std::future_status::ready);
    return answer.valid() && answer.wait_for(0s) == std::future_status::ready
               ? answer.get()
               : Answer::failure("no answer");
  }

  test::LoopbackServer server_;
  RecordingUi ui_;
  AppShellOps ops_{ui_, /*native_dialogs=*/true,
                   update::UpdateSettings{server_.url("/latest.json"), test::fixture_update_key(),
                                          true, "1.0.2"}};
};

TEST_F(UpdateOps, CheckWaitsOffTheCallersThreadAndDescribesTheOffer) {
  const std::string manifest = test::update_manifest("1.0.3", "修复若干问题\n提升扫描速度");
  server_.answer("/latest.json", {200, manifest});
  server_.hold();
  auto pending = run("update_check");
  // run() came back while the server still holds the manifest.
  EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
  server_.release();
  const Answer found = wait(pending);
  ASSERT_TRUE(found.ok) << value_of(found);
  EXPECT_EQ(value_of(found), (json::value{{"rid", 1},
                                          {"currentVersion", "1.0.2"},
                                          {"version", "1.0.3"},
                                          {"date", "2025-06-01T12:00:00+08:00"},
                                          {"body", "修复若干问题\n提升扫描速度"},
                                          {"rawJson", *parse_json_text(manifest)}}));

  const struct {
    const char* why;
    std::string manifest;
    bool ok;
    std::string value;  // serialized, or the start of the error text
  } cases[] = {
      {"no newer version", test::update_manifest("1.0.2", "旧说明"), true, "null"},
      {"an update without notes", test::update_manifest("1.0.3"), true,
       R"({"rid":2,"currentVersion":"1.0.2","version":"1.0.3",)"
       R"("date":"2025-06-01T12:00:00+08:00","body":null,"rawJson":)" +
           test::update_manifest("1.0.3") + "}"},
      // The component's own text: the page puts its "检查更新失败: " before it.
      {"a malformed manifest", R"({"version": "1.0.3", "platforms": )", false,
       "更新清单不是有效的 JSON: "},
  };
  for (const auto& c : cases) {
    server_.answer("/latest.json", {200, c.manifest});
    auto answer = run("update_check");
    const Answer a = wait(answer);
    EXPECT_EQ(a.ok, c.ok) << c.why << ": " << value_of(a);
    if (c.ok) {
      EXPECT_EQ(json::serialize(value_of(a)), c.value) << c.why;
    } else {
      EXPECT_TRUE(value_of(a).is_string() && value_of(a).get_string().starts_with(c.value))
          << c.why << ": " << value_of(a);
    }
  }
}

TEST_F(UpdateOps, InstallRunsOnlyAVerifiedInstallerThenEndsTheProgram) {
  const test::TempDir dir;
  const std::string log = dir / "installs.log";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"KELDRIN_FIXTURE_INSTALL_LOG", sys::to_wide(log).c_str()));
  server_.answer("/latest.json",
                 {200, test::update_manifest("1.0.3", std::nullopt, server_.url("/setup.exe"),
                                             test::fixture_installer_signature())});
  auto checked = run("update_check");
  const Answer offer = wait(checked);
  ASSERT_TRUE(offer.ok && value_of(offer).is_object()) << value_of(offer);
  const json::value rid = value_of(offer).at("rid");

  const struct {
    const char* why;
    json::object args;
    std::string error;
  } refused[] = {
      {"no handle", {}, "更新句柄无效: 应为正整数"},
      {"a handle of 0", {{"rid", 0}}, "更新句柄无效: 应为正整数"},
      {"a handle as text", {{"rid", "1"}}, "更新句柄无效: 应为正整数"},
      {"a handle no check gave", {{"rid", 99}}, "找不到更新 99，请重新检查更新"},
  };
  for (const auto& c : refused) {
    auto answer = run("update_install", c.args);
    const Answer a = wait(answer);
    EXPECT_FALSE(a.ok) << c.why;
    EXPECT_EQ(value_of(a), json::value(c.error)) << c.why;
  }

  // Still a program that would run and log: only the check stops it.
  server_.answer("/setup.exe", {200, test::fixture_installer() + '\0'});
  auto tampered = run("update_install", {{"rid", rid}});
  const Answer refused_install = wait(tampered);
  EXPECT_FALSE(refused_install.ok);
  EXPECT_EQ(value_of(refused_install), json::value("签名验证失败: 文件与签名不符"));
  EXPECT_TRUE(ui_.exit_codes().empty());
  EXPECT_FALSE(test::exists(log));

  // The update is kept for another try, which downloads a good installer this time.
  server_.answer("/setup.exe", {200, test::fixture_installer()});
  auto good = run("update_install", {{"rid", rid}});
  const Answer installed = wait(good);
  EXPECT_TRUE(installed.ok) << value_of(installed);
  EXPECT_TRUE(value_of(installed).is_null());
  const std::vector<std::string> runs = test::wait_for_installs(log);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].starts_with(*sys::temp_directory() + "keldrin-update-")) << runs[0];
  // The program is told to end with 0, right after the answer.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       ui_.exit_codes().empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(ui_.exit_codes(), std::vector<int>{0});

  // Used up once installed.
  auto again = run("update_install", {{"rid", rid}});
  EXPECT_EQ(value_of(wait(again)),
            json::value("找不到更新 " + json::serialize(rid) + "，请重新检查更新"));

  // The installer has exited once its file can be deleted.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!::DeleteFileW(sys::to_wide(runs[0]).c_str()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ::SetEnvironmentVariableW(L"KELDRIN_FIXTURE_INSTALL_LOG", nullptr);
}

}  // namespace
}  // namespace keldrin::app
