// The window host where Wine has no WebView2 runtime: the registry lookup, the absent path that
// leads to browser mode, and the COM handler objects the host hands to the runtime.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/com.h"
#include "app/main_window.h"
#include "app/webview2.h"
#include "app/webview2_loader.h"
#include "system/wide.h"
#include "wine/support/test_env.h"

namespace keldrin::app {
namespace {

using webview2::ICoreWebView2;
using webview2::ICoreWebView2ExecuteScriptCompletedHandler;

constexpr const char* kClientState =
    "Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct WindowCount {
  int all = 0;
  int visible = 0;
};

WindowCount thread_windows() {
  WindowCount count;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* count = reinterpret_cast<WindowCount*>(data);
        ++count->all;
        if (::IsWindowVisible(window)) ++count->visible;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// Creates a main window and checks that it reports the runtime absent and leaves no window.
void expect_absent_without_window() {
  const WindowCount before = thread_windows();
  {
    MainWindow window;
    bool called = false;
    EXPECT_EQ(window.create([&](std::string, AnswerFn) { called = true; }, false),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(window.run(), 0);  // nothing to run: returns at once
    EXPECT_FALSE(called);
    const WindowCount during = thread_windows();
    EXPECT_EQ(during.all, before.all);
    EXPECT_EQ(during.visible, before.visible);
  }
  EXPECT_EQ(thread_windows().all, before.all);
}

TEST(WebViewHost, NoRuntimeIsReportedAbsentAndShowsNothing) {
  EXPECT_EQ(installed_webview2_dll(), std::nullopt);
  EXPECT_FALSE(load_webview2_runtime().has_value());
  EXPECT_EQ(runtime_absent_result(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  expect_absent_without_window();
}

// A runtime registered as the updater registers it (in the registry's 32-bit view), whose DLL is
// there but is not a runtime.
TEST(WebViewHost, RegisteredFolderIsFoundButAnUnusableDllIsAbsent) {
  wchar_t system_folder[MAX_PATH];
  ASSERT_NE(::GetSystemDirectoryW(system_folder, MAX_PATH), 0u);
  const std::string module_without_export = sys::from_wide(system_folder) + "\\version.dll";

  const struct {
    const char* name;
    sys::Hive hive;
    const char* key;
    bool real_module;  // a loadable DLL without the export, or bytes that are no DLL at all
  } cases[] = {
      {"machine, not a DLL", sys::Hive::kLocalMachine, "SOFTWARE\\WOW6432Node\\", false},
      {"machine, no export", sys::Hive::kLocalMachine, "SOFTWARE\\WOW6432Node\\", true},
      {"user, not a DLL", sys::Hive::kCurrentUser, "Software\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const std::string folder = root / "130.0.2849.80";
    const std::string dll = folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    test::write_text_file(dll, "not a module");
    if (c.real_module) {
      ASSERT_TRUE(::CopyFileW(sys::to_wide(module_without_export).c_str(),
                              sys::to_wide(dll).c_str(), FALSE));
    }
    test::TestKey key(c.hive, std::string(c.key) + kClientState);
    key.set_text("EBWebView", folder + "\\");

    EXPECT_EQ(installed_webview2_dll(), dll);
    EXPECT_FALSE(load_webview2_runtime().has_value());
    expect_absent_without_window();
  }
}

TEST(ComHandler, AnswersForItsInterfaceAndLivesUntilReleased) {
  auto token = std::make_shared<int>(0);
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler =
      make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
          [token](HRESULT result, LPCWSTR json) {
            ++*token;
            EXPECT_EQ(result, E_FAIL);
            EXPECT_STREQ(json, L"42");
            return S_FALSE;
          });
  EXPECT_EQ(handler->Invoke(E_FAIL, L"42"), S_FALSE);
  EXPECT_EQ(*token, 1);

  ComPtr<IUnknown> unknown;
  ASSERT_EQ(handler->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.put())), S_OK);
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> same =
      handler.query<ICoreWebView2ExecuteScriptCompletedHandler>();
  EXPECT_EQ(same.get(), handler.get());
  void* other = &other;
  EXPECT_EQ(handler->QueryInterface(ICoreWebView2::kIid, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  // The runtime may keep a handler longer than the host keeps its own reference.
  handler.reset();
  same.reset();
  EXPECT_EQ(token.use_count(), 2);
  unknown.reset();
  EXPECT_EQ(token.use_count(), 1);
}

TEST(ComHandler, AnExceptionNeverReachesTheRuntime) {
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler =
      make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
          [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("boom"); });
  EXPECT_EQ(handler->Invoke(S_OK, L""), E_UNEXPECTED);
}

}  // namespace
}  // namespace keldrin::app
