// Argument decoding and answers of the dispatcher, with handlers shaped like the real ones.
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "commands/records.h"

namespace keldrin {
namespace {

// Counts handler calls across all fakes. SetUp resets it, so a test can prove that no handler ran.
int g_runs = 0;

// Echoes the entry name and uses the flag for both message and used_silent, so the encoded answer
// shows both decoded arguments arrived.
Result<UninstallResult> fake_uninstall(SoftwareEntry entry, bool force_silent) {
  ++g_runs;
  return UninstallResult{entry.name, true, force_silent ? "silent" : "normal", force_silent};
}

// Fails on an empty location, to exercise the error branch of a Result<void> handler.
Result<void> fake_toggle(const ToggleRequest& request) {
  ++g_runs;
  if (request.location.empty()) return unexpected(AppError::other("禁用启动项失败: 无法识别"));
  return {};
}

// Plain handlers, without a Result: they cannot fail once their arguments are decoded.
SnapshotDiff fake_diff(const SystemSnapshot&, const SystemSnapshot&) {
  ++g_runs;
  return SnapshotDiff{};
}

// Always fails, so the answer's error text can be compared with the handler's message.
Result<std::vector<SoftwareEntry>> fake_scan() {
  ++g_runs;
  return unexpected(AppError::other("未知注册表 hive"));
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Each table lists the JSON keys of the handler's parameters in parameter order. When several
  // keys are bad, that order decides which one is reported.
  void SetUp() override {
    g_runs = 0;
    d_.add_inline("uninstall_software", {"entry", "forceSilent"}, &fake_uninstall);
    // A lambda works as well as a function pointer. Its result reports the entry count, so the
    // decoded request can be checked through the answer.
    d_.add_inline("batch_uninstall", {"req"}, [](const BatchUninstallRequest& req) {
      ++g_runs;
      return BatchUninstallResult{{}, req.entries.size(), 0, 0};
    });
    d_.add_inline("monitor_compute_diff", {"before", "after"}, &fake_diff);
    d_.add_inline("toggle_startup", {"req"}, &fake_toggle);
    d_.add_inline("scan_software", {}, &fake_scan);
  }

  // Dispatches and checks that exactly one answer came back before dispatch() returned.
  Answer call(std::string_view name, std::string_view args) {
    // Counting answers inside the callback and checking right after dispatch returns requires
    // inline commands to answer synchronously, and exactly once.
    int answers = 0;
    Answer answer;
    // The parsed JSON is dereferenced unchecked, so every args string passed to call must be valid
    // JSON.
    const bool handled = d_.dispatch(name, *parse_json_text(args), [&](Answer a) {
      ++answers;
      answer = std::move(a);
    });
    EXPECT_TRUE(handled);
    EXPECT_EQ(answers, 1);
    return answer;
  }

  // For calls expected to fail: asserts the answer is not ok and returns its error text for
  // comparison.
  std::string error_of(std::string_view name, std::string_view args) {
    Answer a = call(name, args);
    EXPECT_FALSE(a.ok);
    return a.error;
  }

  Dispatcher d_;
};

// A complete SoftwareEntry in the key spelling the decoder expects, reused wherever a valid entry
// argument is needed.
constexpr const char* kEntry =
    R"({"name":"A","is_system":false,"registry_key":"SOFTWARE\\A","source":"HKLM"})";

// The handler's struct result is encoded with its own field names, in declaration order.
TEST_F(DispatcherTest, DecodesArgumentsAndEncodesTheResult) {
  Answer a =
      call("uninstall_software", std::string(R"({"entry":)") + kEntry + R"(,"forceSilent":true})");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value_text(), R"({"name":"A","success":true,"message":"silent","used_silent":true})");
  EXPECT_EQ(g_runs, 1);
}

// Each error names the failing key and the command, followed by the decoder's detail: either a
// missing required key, or a type mismatch quoting the bad value. The batch_uninstall row shows
// that fields nested inside a struct argument use snake_case, so "forceSilent" there is reported
// as missing "force_silent". A non-object value such as [] is reported as a missing key.
TEST_F(DispatcherTest, ArgumentErrorsRunNothing) {
  const struct {
    const char* command;
    std::string args;
    const char* error;
  } cases[] = {
      {"uninstall_software", std::string(R"({"entry":)") + kEntry + "}",
       "invalid args `forceSilent` for command `uninstall_software`: command uninstall_software "
       "missing required key forceSilent"},
      {"uninstall_software", std::string(R"({"entry":)") + kEntry + R"(,"forceSilent":"no"})",
       "invalid args `forceSilent` for command `uninstall_software`: invalid type: string \"no\", "
       "expected a boolean"},
      {"uninstall_software", std::string(R"({"entry":)") + kEntry + R"(,"forceSilent":null})",
       "invalid args `forceSilent` for command `uninstall_software`: invalid type: null, expected "
       "a "
       "boolean"},
      // The first argument in table order decides.
      {"uninstall_software", R"({"forceSilent":1})",
       "invalid args `entry` for command `uninstall_software`: command uninstall_software missing "
       "required key entry"},
      {"batch_uninstall", R"({"req":{"entries":[],"forceSilent":false}})",
       "invalid args `req` for command `batch_uninstall`: missing field `force_silent`"},
      {"monitor_compute_diff", "{}",
       "invalid args `before` for command `monitor_compute_diff`: command monitor_compute_diff "
       "missing required key before"},
      {"toggle_startup", "[]",
       "invalid args `req` for command `toggle_startup`: command toggle_startup missing required "
       "key "
       "req"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.command, c.args), c.error) << c.command << " " << c.args;
  }
  // Zero runs across all rows proves that decoding finishes for every argument before any handler
  // is called.
  EXPECT_EQ(g_runs, 0);
}

// A handler's own error is passed through as bare text, without the "invalid args" prefix used for
// decoding errors.
TEST_F(DispatcherTest, HandlerErrorsAnswerTheirMessage) {
  EXPECT_EQ(error_of("scan_software", "{}"), "未知注册表 hive");
  EXPECT_EQ(error_of("toggle_startup", R"({"req":{"name":"n","location":"","enabled":false}})"),
            "禁用启动项失败: 无法识别");
}

// With an empty key table, nothing is read from the argument value, so extra keys or even null
// still run the handler.
TEST_F(DispatcherTest, CommandsWithoutArgumentsIgnoreTheArgumentValue) {
  call("scan_software", R"({"anything":1})");
  call("scan_software", "null");
  EXPECT_EQ(g_runs, 2);
}

// Both successful Result<void> and plain void handlers answer the JSON text null. The
// batch_uninstall call also shows that an unlisted top-level key such as "extra" is ignored.
TEST_F(DispatcherTest, EmptyResultIsNull) {
  Answer a = call("toggle_startup", R"({"req":{"name":"n","location":"l","enabled":true}})");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value_text(), "null");
  Answer b = call("batch_uninstall", R"({"req":{"entries":[],"force_silent":false},"extra":[]})");
  ASSERT_TRUE(b.ok);
  // A handler that returns nothing at all answers null too.
  d_.add_inline("plain_toggle", {"req"}, [](const ToggleRequest&) { ++g_runs; });
  Answer p = call("plain_toggle", R"({"req":{"name":"n","location":"l","enabled":true}})");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.value_text(), "null");
  // A Result<void>: null on success, the error's text otherwise.
  d_.add_inline("checked", {"enabled"}, [](bool enabled) -> Result<void> {
    if (enabled) return {};
    return unexpected(AppError::other("未切换"));
  });
  Answer c = call("checked", R"({"enabled":true})");
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.value_text(), "null");
  EXPECT_EQ(error_of("checked", R"({"enabled":false})"), "未切换");
}

// A task is not answered before dispatch returns. The handler blocks on the shared future, so the
// answer must arrive from another thread once it is released. The 50 ms wait proves no answer
// comes while the handler is blocked. The optional string is then encoded as a JSON string.
TEST_F(DispatcherTest, ATaskAnswersAfterDispatchHasReturned) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  d_.add_task("check_later", {}, [released]() -> std::optional<std::string> {
    released.wait();
    return "v9";
  });
  EXPECT_FALSE(d_.runs_inline("check_later"));
  EXPECT_TRUE(d_.runs_inline("scan_software"));
  std::promise<Answer> answered;
  ASSERT_TRUE(d_.dispatch("check_later", json::object(),
                          [&](Answer a) { answered.set_value(std::move(a)); }));
  std::future<Answer> answer = answered.get_future();
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get().value_text(), R"("v9")");
}

// Names must match exactly: a different case or a trailing blank counts as unknown. An unknown
// name makes dispatch return false, with no answer and no handler run.
TEST_F(DispatcherTest, UnknownNamesAreNotHandledAndNotAnswered) {
  int answers = 0;
  for (const char* name : {"Scan_Software", "scan_software ", "", "nope"}) {
    EXPECT_FALSE(d_.dispatch(name, json::object(), [&](Answer) { ++answers; })) << name;
  }
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(g_runs, 0);
}

}  // namespace
}  // namespace keldrin
