// The page's host operations: opening an address is the front end's to do, on its own terms.
#include "app/shell_ops.h"

#include <gtest/gtest.h>

#include <optional>

namespace keldrin::app {
namespace {

// Records what the operations ask of the front end and answers only when the test says so, as
// the window does from its own queue.
class RecordingUi : public ShellUi {
 public:
  void alert(std::string) override {}
  void confirm(std::string, std::function<void(bool)> done) override { done(false); }
  void exit(int) override {}
  void open_url(std::string url, std::function<void(bool)> done) override {
    opened.push_back(std::move(url));
    pending = std::move(done);
  }
  std::vector<std::string> opened;
  std::function<void(bool)> pending;
};

TEST(ShellOps, OpeningIsLeftToTheFrontEndAndAnsweredWhenItIsDone) {
  RecordingUi ui;
  AppShellOps ops(ui, /*native_dialogs=*/true);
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

}  // namespace
}  // namespace keldrin::app
