// The WebView2 view inside the program's window: created on the window's thread, it serves the
// page from the executable, keeps the view on the page, opens other addresses outside the
// program and hands the page's web messages to the bridge.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/com.h"
#include "app/host_types.h"
#include "app/webview2.h"

namespace keldrin::app {

// The page's own background (RGB): shown before the page paints, so the window never flashes
// white.
inline constexpr BYTE kPageBackground[3] = {0x0A, 0x16, 0x26};

class WebViewHost {
 public:
  // Runs work on the window's thread later, outside any call from the view.
  using Post = std::function<void(std::function<void()>)>;

  WebViewHost(HWND window, RequestHandler on_request, Post post, bool developer_build);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Starts creating the view; its steps complete as messages of this thread. S_OK once the view
  // shows the page's address, or the first failure (the window then has no view).
  HRESULT create(webview2::CreateEnvironmentFn create_environment,
                 const std::wstring& user_data_folder);

  // The window's events that concern the view; each does nothing before the view exists.
  void resize();
  void set_visible(bool visible);
  void window_moved();
  void focus();
  // Closes the view (before the window is destroyed) and releases it.
  void close();

 private:
  enum class State { kCreating, kReady, kFailed };

  HRESULT wait_until_created();
  void fail(HRESULT result);
  HRESULT set_up();
  HRESULT apply_settings();
  void send_answer(const std::wstring& json);

  void on_environment(HRESULT result, webview2::ICoreWebView2Environment* environment);
  void on_controller(HRESULT result, webview2::ICoreWebView2Controller* controller);
  void on_script_added(HRESULT result, LPCWSTR id);
  void on_web_resource_requested(webview2::ICoreWebView2* sender,
                                 webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_navigation_starting(webview2::ICoreWebView2* sender,
                              webview2::ICoreWebView2NavigationStartingEventArgs* args);
  void on_new_window_requested(webview2::ICoreWebView2* sender,
                               webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_web_message(webview2::ICoreWebView2* sender,
                      webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
  void on_process_failed(webview2::ICoreWebView2* sender,
                         webview2::ICoreWebView2ProcessFailedEventArgs* args);

  // A WebView2 handler that calls `method` while this object lives. The runtime may hold a
  // handler longer than the view, so it never reaches a destroyed object.
  template <class Interface, class... Args>
  ComPtr<Interface> handler(void (WebViewHost::*method)(Args...)) {
    return make_handler<Interface>([alive = alive_, method](Args... args) -> HRESULT {
      if (WebViewHost* self = *alive) (self->*method)(args...);
      return S_OK;
    });
  }

  std::shared_ptr<WebViewHost*> alive_ = std::make_shared<WebViewHost*>(this);
  HWND window_;
  RequestHandler on_request_;
  Post post_;
  bool developer_build_;
  State state_ = State::kCreating;
  HRESULT result_ = S_OK;
  ComPtr<webview2::ICoreWebView2Environment> environment_;
  ComPtr<webview2::ICoreWebView2Controller> controller_;
  ComPtr<webview2::ICoreWebView2> webview_;
};

// "0x80070002": how the log shows an HRESULT.
std::string hresult_text(HRESULT result);

}  // namespace keldrin::app
