// keldrin.exe itself under Wine: no WebView2 runtime, so it serves the page in browser mode.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/page_routing.h"
#include "commands/json.h"
#include "system/handles.h"
#include "system/wide.h"
#include "wine/support/fixture.h"
#include "wine/support/http_client.h"
#include "wine/support/loopback_server.h"
#include "wine/support/update_fixtures.h"
#include "wine/support/watchdog.h"

namespace keldrin {
namespace {

using namespace std::chrono_literals;

// Where a running copy serves: its port and token.
struct Served {
  // Filled by served() from the program's startup line; stays 0 and empty until then.
  std::uint16_t port = 0;
  std::string token;
};

// keldrin.exe (or a test build of it) started with its standard output read line by line.
class RunningKeldrin {
 public:
  // Both variables are set in this test process and stay set afterwards. The child inherits them
  // because CreateProcessW is given no environment block of its own.
  explicit RunningKeldrin(const std::string& program = "keldrin.exe") {
    ::SetEnvironmentVariableW(L"KELDRIN_OPEN_BROWSER", L"0");
    ::SetEnvironmentVariableW(L"NO_COLOR", L"1");
    // The pipe is made inheritable so the child can receive its write end, and then only the read
    // end is marked non-inheritable. The child therefore holds just the write end, and the pipe
    // breaks when the child exits.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    sys::UniqueHandle write_end;
    ::CreatePipe(read_end_.put(), write_end.put(), &inheritable, 0);
    ::SetHandleInformation(read_end_.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end.get();
    // Standard error shares the pipe, so both streams land in one output_ in the order they were
    // written.
    startup.hStdError = write_end.get();
    const std::wstring exe = sys::to_wide(test::executable_folder() + "\\" + program);
    // The command line is only the quoted program path, with no arguments. It sits in a mutable
    // string because CreateProcessW may write into its command-line buffer.
    std::wstring command_line = L"\"" + exe + L"\"";
    PROCESS_INFORMATION info{};
    started_ = ::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                nullptr, nullptr, &startup, &info);
    // The thread handle is closed at once; only the process handle is kept, to wait on the child
    // and end it.
    if (started_) {
      ::CloseHandle(info.hThread);
      process_.reset(info.hProcess);
    }
    // The parent's copy of the write end must close, or ReadFile would never see the pipe end and
    // the reader thread would never finish. When the process failed to start, this makes the
    // reader stop at its first read.
    write_end.reset();
    // Appends each chunk under the mutex and wakes every waiter. It stops when ReadFile fails or
    // reads nothing, which happens once every write end is closed.
    reader_ = std::thread([this] {
      char buffer[4096];
      DWORD read = 0;
      while (::ReadFile(read_end_.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        std::lock_guard lock(mutex_);
        output_.append(buffer, read);
        changed_.notify_all();
      }
    });
  }

  // A child still running (a zero wait times out) is ended with code 99. Either way the pipe
  // breaks and the reader stops. The join must happen here, before the members the thread uses are
  // destroyed.
  ~RunningKeldrin() {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.get(), 99);
    }
    test::join(reader_, "the end of keldrin.exe's output");
  }

  // Waits for a line that starts with `prefix`; the rest of that line, or nothing.
  std::optional<std::string> wait_for_line(const std::string& prefix) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // The predicate reruns after each chunk and searches all output from the start, so it finds
    // the first line with the prefix. A matching line with no '\n' yet keeps it waiting. If no
    // complete line appears within 60 seconds, found stays empty.
    changed_.wait_for(lock, 60s, [&] {
      const std::size_t at = output_.find(prefix);
      const std::size_t end = at == std::string::npos ? at : output_.find('\n', at);
      if (end == std::string::npos) return false;
      found = output_.substr(at + prefix.size(), end - at - prefix.size());
      return true;
    });
    return found;
  }

  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

  // From the line "Keldrin is running at http://127.0.0.1:<port>/index.html#token=<hex>".
  std::optional<Served> served() {
    const std::optional<std::string> address = wait_for_line("Keldrin is running at ");
    if (!address) return std::nullopt;
    const std::size_t colon = address->find(':', 7);
    return Served{static_cast<std::uint16_t>(std::stoi(address->substr(colon + 1))),
                  address->substr(address->find("#token=") + 7)};
  }

  std::optional<DWORD> wait_for_exit() {
    // Waits at most 30 seconds; a process still running by then gives no exit code.
    if (::WaitForSingleObject(process_.get(), 30000) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  bool started() const { return started_; }

 private:
  bool started_ = false;
  sys::UniqueHandle process_;
  sys::UniqueHandle read_end_;
  std::thread reader_;
  // mutex_ guards output_, and changed_ is notified after each append.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
};

class KeldrinExe : public ::testing::Test {
 protected:
  // Each test gets a fresh copy, started when the fixture is built. SetUp blocks until the copy's
  // address line appears and prints all captured output if it never does.
  void SetUp() override {
    ASSERT_TRUE(keldrin_.started());
    const std::optional<Served> served = keldrin_.served();
    ASSERT_TRUE(served) << keldrin_.output();
    port_ = served->port;
    token_ = served->token;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // A command's answer waits for its work (and for the commands queued before it), which on a
  // busy machine takes longer than the client's usual few seconds of patience.
  test::Reply invoke(const std::string& body, bool with_token = true) {
    // Without the token, an empty one is sent in its place; the program answers that with 401, as
    // the tests below expect.
    return test::http_exchange(
        port_, test::invoke_request(port_, with_token ? token_ : std::string(), body), 60s);
  }

  // Declared before keldrin_, so Winsock is set up before the program starts and torn down only
  // after the program has been ended.
  test::WinsockUse winsock_;
  RunningKeldrin keldrin_;
  std::uint16_t port_ = 0;
  std::string token_;
};

TEST_F(KeldrinExe, ServesThePageInBrowserModeWhenThereIsNoRuntime) {
  EXPECT_NE(keldrin_.output().find("no WebView2 runtime found"), std::string::npos)
      << keldrin_.output();
  // Every route in the page table must be served with status 200, its own content type and a
  // non-empty body.
  for (const app::PageRoute& route : app::kPageRoutes) {
    const test::Reply reply = test::http_exchange(
        port_, "GET " + std::string(route.path) + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(reply.status, 200) << route.path;
    EXPECT_EQ(reply.header("Content-Type"), route.content_type) << route.path;
    EXPECT_FALSE(reply.body.empty()) << route.path;
  }
  // The root path is checked separately, for markers of the page's HTML.
  const test::Reply page =
      test::http_exchange(port_, "GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_NE(page.body.find("lang=\"zh-CN\""), std::string::npos);
  EXPECT_NE(page.body.find("<title>克德林 Keldrin</title>"), std::string::npos);
  EXPECT_NE(page.body.find("id=\"app\""), std::string::npos);
}

TEST_F(KeldrinExe, AnswersCommandsOnlyWithTheToken) {
  // A display name found nowhere else, so its presence in a reply can only come from this key.
  const std::string name = test::unique_name("Keldrin Exe ");
  test::TestKey key{
      sys::Hive::kCurrentUser,
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + test::unique_name("exe")};
  key.set_text("DisplayName", name);
  const std::string scan = R"({"kind":"command","cmd":"scan_software","args":{}})";
  const test::Reply refused = invoke(scan, false);
  EXPECT_EQ(refused.status, 401);
  // A refused reply must carry nothing of the scan, not even the name.
  EXPECT_EQ(refused.body.find(name), std::string::npos);

  const test::Reply reply = invoke(scan);
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto answer = parse_json_text(reply.body);
  ASSERT_TRUE(answer && answer->at("ok") == json::value(true)) << reply.body;
  EXPECT_NE(reply.body.find(name), std::string::npos);
  // The whole body is compared, so any extra field breaks the check.
  EXPECT_EQ(invoke(R"({"kind":"shell","op":"version","args":{}})").body,
            R"({"ok":true,"value":"1.0.2"})");
}

TEST_F(KeldrinExe, CommandsSentAtOnceRunOneAtATime) {
  test::TempDir shared;
  const std::string marker = shared / "busy";
  // Both fixture runs sleep 700 ms and share one busy marker file.
  test::FixtureProgram first("remove.exe", {"sleep_ms=700", "busy_marker=" + marker});
  test::FixtureProgram second("remove.exe", {"sleep_ms=700", "busy_marker=" + marker});
  const auto request = [](const test::FixtureProgram& p, const char* name) {
    json::object entry{{"name", name},
                       {"uninstall_string", "\"" + p.program() + "\""},
                       {"is_system", false},
                       {"registry_key", "K"},
                       {"source", "HKCU"}};
    return json::serialize(json::object{{"kind", "command"},
                                        {"cmd", "uninstall_software"},
                                        {"args", {{"entry", entry}, {"forceSilent", false}}}});
  };
  const auto started = std::chrono::steady_clock::now();
  // std::launch::async puts each request on its own thread, so both are in flight together.
  auto a = std::async(std::launch::async, [&] { return invoke(request(first, "First")); });
  auto b = std::async(std::launch::async, [&] { return invoke(request(second, "Second")); });
  ASSERT_TRUE(test::ready_within(a, 60s, "the first uninstall's answer"));
  ASSERT_TRUE(test::ready_within(b, 60s, "the second uninstall's answer"));
  EXPECT_NE(a.get().body.find("卸载完成"), std::string::npos);
  EXPECT_NE(b.get().body.find("卸载完成"), std::string::npos);
  // Run one at a time, the two 700 ms sleeps take at least 1400 ms; if they overlapped, both could
  // finish in about 700.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1400ms);
  // Neither uninstaller found the other one running.
  EXPECT_EQ(first.calls().size(), 1u);
  EXPECT_EQ(second.calls().size(), 1u);
}

// Several copies may run at once: each has its own port and token, and one copy's token opens
// nothing of the other.
TEST_F(KeldrinExe, TwoCopiesShareNothing) {
  // A second copy, started from inside this test beside the fixture's copy.
  RunningKeldrin second;
  ASSERT_TRUE(second.started());
  const std::optional<Served> served = second.served();
  ASSERT_TRUE(served) << second.output();
  const std::uint16_t other_port = served->port;
  const std::string other_token = served->token;
  EXPECT_NE(other_port, port_);
  EXPECT_NE(other_token, token_);
  const auto call = [](std::uint16_t port, const std::string& token,
                       const std::string& body = R"({"kind":"shell","op":"version","args":{}})") {
    return test::http_exchange(port, test::invoke_request(port, token, body));
  };
  EXPECT_EQ(call(other_port, other_token).status, 200);
  EXPECT_EQ(call(port_, token_).status, 200);
  // Each copy rejects the other's token with 401, even though both copies listen on loopback.
  EXPECT_EQ(call(other_port, token_).status, 401);
  EXPECT_EQ(call(port_, other_token).status, 401);
  // Ending one leaves the other serving.
  EXPECT_EQ(
      call(other_port, other_token, R"({"kind":"shell","op":"exit","args":{"code":0}})").status,
      200);
  // The exit command is answered with 200 before the copy ends, and the code passed in becomes its
  // exit code.
  EXPECT_EQ(second.wait_for_exit(), 0u);
  EXPECT_EQ(call(port_, token_).status, 200);
}

TEST_F(KeldrinExe, ThePageCanEndTheProgram) {
  EXPECT_EQ(invoke(R"({"kind":"shell","op":"exit","args":{"code":3}})").status, 200);
  // The code given to exit, 3 here, becomes the process's exit code.
  EXPECT_EQ(keldrin_.wait_for_exit(), 3u);
}

// The update as the page drives it in the program's test build: a manifest that claims a newer
// version and points at a correctly signed installer of an older release, under that release's
// own name. The download is found out by the version it declares, deleted and never run, and the
// program goes on.
TEST(KeldrinUpdate, AnOlderReleaseOfferedAsNewerNeverRuns) {
  test::WinsockUse winsock;
  test::LoopbackServer server;
  const std::string name = test::fixture_release_name(KELDRIN_FIXTURE_OLD_VERSION);
  server.answer(
      "/latest.json",
      {200, test::update_manifest("9.9.9", "全新版本", server.url("/" + name),
                                  test::fixture_release_signature(KELDRIN_FIXTURE_OLD_VERSION))});
  server.answer("/" + name, {200, test::fixture_release(KELDRIN_FIXTURE_OLD_VERSION)});
  const test::TempDir dir;
  const std::string log = dir / "installs.log";
  // These must be set before RunningKeldrin starts the test build, which inherits this
  // environment. The installer's log path reaches the child the same way.
  const test::ScopedEnvironment environment{
      {"KELDRIN_TEST_UPDATE_ENDPOINT", server.url("/latest.json")},
      {"KELDRIN_TEST_UPDATE_PUBKEY", test::fixture_update_key()},
      {"KELDRIN_FIXTURE_INSTALL_LOG", log}};
  // Counted before the run, so the final check can tell that the download left no file behind.
  const std::size_t downloads_before = test::temp_files_named("keldrin-update-").size();

  RunningKeldrin keldrin("keldrin-loopback-update.exe");
  ASSERT_TRUE(keldrin.started());
  const std::optional<Served> served = keldrin.served();
  ASSERT_TRUE(served) << keldrin.output();
  const auto shell = [&](const std::string& op, const std::string& args = "{}") {
    return test::http_exchange(
        served->port,
        test::invoke_request(served->port, served->token,
                             R"({"kind":"shell","op":")" + op + R"(","args":)" + args + "}"),
        60s);
  };

  const test::Reply checked = shell("update_check");
  auto offer = parse_json_text(checked.body);
  ASSERT_TRUE(offer && offer->at("ok") == json::value(true)) << checked.body;
  EXPECT_EQ(offer->at("value").at("version"), json::value("9.9.9"));
  // The rid from the offer is sent back as serialized JSON, whatever its type.
  const test::Reply installed =
      shell("update_install", R"({"rid":)" + json::serialize(offer->at("value").at("rid")) + "}");
  // The error states both versions; the macro's text is joined into the string literal at compile
  // time.
  EXPECT_EQ(installed.body, R"({"ok":false,"error":"安装程序版本不符: 更新提供的版本为 9.9.9, )"
                            R"(安装程序声明的版本为 )" KELDRIN_FIXTURE_OLD_VERSION R"("})");

  const auto requests = server.requests();
  // The installer was fetched exactly once, so the refusal came after the download.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/" + name), 1) << "downloaded once";
  // The installer was given this log path; the log must not exist, because the installer never
  // ran.
  EXPECT_FALSE(test::exists(log)) << test::read_text_file(log);
  EXPECT_EQ(test::temp_files_named("keldrin-update-").size(), downloads_before);
  // Still running, still answering.
  EXPECT_EQ(shell("version").body, R"({"ok":true,"value":"1.0.2"})");
}

}  // namespace
}  // namespace keldrin
