/*
 * Hosts the WebView2 view in the program's window. create starts an asynchronous chain
 * (environment, then controller) and pumps this thread's messages until on_controller or fail
 * leaves the creating state. set_up applies the settings and registers the event handlers, then
 * adds the bridge script, whose completion navigates to the page. Page file requests are answered
 * through find_page_file, navigations off the page are cancelled, new windows become external
 * opens, and web messages reach the request handler through post_. Every handler reaches the
 * object only through the shared alive_ pointer, which the destructor clears.
 */
#include "app/webview_host.h"

#include <shlwapi.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "app/log.h"
#include "app/open_external.h"
#include "app/page_bridge.h"
#include "app/page_files.h"
#include "app/web_view_rules.h"
#include "system/wide.h"

namespace keldrin::app {
namespace {

using namespace webview2;

}  // namespace

WebViewHost::WebViewHost(HWND window, RequestHandler on_request, Post post, bool developer_build)
    : window_(window),
      on_request_(std::move(on_request)),
      post_(std::move(post)),
      developer_build_(developer_build) {}

// The view is closed first; clearing the shared pointer then makes every handler and posted task
// still held elsewhere return without touching this destroyed object.
WebViewHost::~WebViewHost() {
  close();
  *alive_ = nullptr;
}

HRESULT WebViewHost::create(CreateEnvironmentFn create_environment,
                            const std::wstring& user_data_folder) {
  // The completions act only while the state is kCreating; wait_until_created loops until
  // on_controller sets kReady or fail sets kFailed.
  state_ = State::kCreating;
  HRESULT result =
      create_environment(TRUE, 0, user_data_folder.c_str(), nullptr,
                         handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                             &WebViewHost::on_environment)
                             .get());
  // create_environment can succeed at once while its completion arrives later, so the completions
  // decide the final result.
  if (SUCCEEDED(result)) result = wait_until_created();
  // Reached only when the state became kReady, so controller_ is set.
  if (SUCCEEDED(result)) controller_->MoveFocus(MoveFocusReason::kProgrammatic);
  return result;
}

// The environment and the controller are created asynchronously; their completions arrive as
// messages of this thread.
HRESULT WebViewHost::wait_until_created() {
  MSG message;
  while (state_ == State::kCreating) {
    // GetMessageW returns 0 for WM_QUIT and -1 on error; any other message may be a completion and
    // is dispatched.
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // Someone asked the thread to quit: leave that request for the caller's loop.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return E_ABORT;
    }
    if (got == -1) return HRESULT_FROM_WIN32(::GetLastError());
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // S_OK when on_controller reached kReady, otherwise the HRESULT that fail recorded.
  return result_;
}

void WebViewHost::fail(HRESULT result) {
  state_ = State::kFailed;
  result_ = result;
}

void WebViewHost::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  // A late completion after a failure or after readiness changes nothing.
  if (state_ != State::kCreating) return;
  if (FAILED(result) || environment == nullptr) {
    // A success that hands over no environment counts as E_POINTER.
    return fail(FAILED(result) ? result : E_POINTER);
  }
  // The object handed over is queried rather than trusted to be the interface it is typed as.
  environment_ =
      ComPtr<ICoreWebView2Environment>::retain(environment).query<ICoreWebView2Environment>();
  if (!environment_) return fail(E_NOINTERFACE);
  // The controller is created inside window_; its completion arrives later as on_controller.
  result = environment_->CreateCoreWebView2Controller(
      window_, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                   &WebViewHost::on_controller)
                   .get());
  if (FAILED(result)) fail(result);
}

void WebViewHost::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  // A controller arriving after a failure or after the window was destroyed is closed, so no view
  // stays behind without a host.
  if (state_ != State::kCreating || !::IsWindow(window_)) {
    if (controller != nullptr) controller->Close();
    return;
  }
  if (FAILED(result) || controller == nullptr) {
    return fail(FAILED(result) ? result : E_POINTER);
  }
  controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
  result = set_up();
  // On a failed set-up the view is closed and both pointers dropped, so the window has no view and
  // wait_until_created returns the error.
  if (FAILED(result)) {
    controller_->Close();
    webview_.reset();
    controller_.reset();
    return fail(result);
  }
  // Only this line makes wait_until_created return S_OK.
  state_ = State::kReady;
}

// Settings, filters and handlers are all in place before the first navigation.
HRESULT WebViewHost::set_up() {
  HRESULT result = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(result)) return result;
  if (ComPtr<ICoreWebView2Controller2> controller2 =
          controller_.query<ICoreWebView2Controller2>()) {
    // Only runtimes offering ICoreWebView2Controller2 take the background colour; older ones keep
    // their own.
    controller2->put_DefaultBackgroundColor(
        Color{255, kPageBackground[0], kPageBackground[1], kPageBackground[2]});
  }
  result = apply_settings();
  if (FAILED(result)) return result;

  // Every registration writes into this one token; none is kept, since no handler is removed
  // before close releases the view.
  EventRegistrationToken token{};
  const std::wstring filter = sys::to_wide(kPageRequestFilter);
  // Run in order by the loop below; the first failing step ends set_up and on_controller then
  // closes the view.
  const std::function<HRESULT()> steps[] = {
      [&] {
        return webview_->add_WebResourceRequested(
            handler<ICoreWebView2WebResourceRequestedEventHandler>(
                &WebViewHost::on_web_resource_requested)
                .get(),
            &token);
      },
      [&] {
        // Only requests matching kPageRequestFilter, of any resource kind, reach
        // on_web_resource_requested.
        return webview_->AddWebResourceRequestedFilter(filter.c_str(), WebResourceContext::kAll);
      },
      [&] {
        return webview_->add_NavigationStarting(
            handler<ICoreWebView2NavigationStartingEventHandler>(
                &WebViewHost::on_navigation_starting)
                .get(),
            &token);
      },
      [&] {
        return webview_->add_NewWindowRequested(
            handler<ICoreWebView2NewWindowRequestedEventHandler>(
                &WebViewHost::on_new_window_requested)
                .get(),
            &token);
      },
      [&] {
        return webview_->add_WebMessageReceived(
            handler<ICoreWebView2WebMessageReceivedEventHandler>(&WebViewHost::on_web_message)
                .get(),
            &token);
      },
      [&] {
        return webview_->add_ProcessFailed(
            handler<ICoreWebView2ProcessFailedEventHandler>(&WebViewHost::on_process_failed).get(),
            &token);
      },
  };
  for (const std::function<HRESULT()>& step : steps) {
    result = step();
    if (FAILED(result)) return result;
  }
  // The view gets the window's client area before the page loads.
  resize();
  // The page loads only once the script is in place: navigating from its completion.
  return webview_->AddScriptToExecuteOnDocumentCreated(
      sys::to_wide(kPageBridgeScript).c_str(),
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          &WebViewHost::on_script_added)
          .get());
}

HRESULT WebViewHost::apply_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = webview_->get_Settings(settings.put());
  if (FAILED(result)) return result;
  // Developer builds get dev tools, context menus and browser keys; other builds get none of them.
  const BOOL developer = developer_build_ ? TRUE : FALSE;
  const std::function<HRESULT()> steps[] = {
      [&] { return settings->put_IsScriptEnabled(TRUE); },
      [&] { return settings->put_IsWebMessageEnabled(TRUE); },
      // The page's alert and confirm are the program's own boxes (page_bridge.js).
      [&] { return settings->put_AreDefaultScriptDialogsEnabled(FALSE); },
      [&] { return settings->put_IsStatusBarEnabled(FALSE); },
      [&] { return settings->put_AreDevToolsEnabled(developer); },
      [&] { return settings->put_AreDefaultContextMenusEnabled(developer); },
      [&] { return settings->put_AreHostObjectsAllowed(FALSE); },
      [&] { return settings->put_IsZoomControlEnabled(FALSE); },
  };
  for (const std::function<HRESULT()>& step : steps) {
    result = step();
    if (FAILED(result)) return result;
  }
  // Older runtimes lack this switch; they then keep their browser keys.
  if (ComPtr<ICoreWebView2Settings3> settings3 = settings.query<ICoreWebView2Settings3>()) {
    // Its result is ignored: a refusal only leaves the browser keys on.
    settings3->put_AreBrowserAcceleratorKeysEnabled(developer);
  } else {
    log::debug(log::kWebView, "this runtime cannot turn off its browser keys");
  }
  return S_OK;
}

void WebViewHost::on_script_added(HRESULT result, LPCWSTR) {
  // close or a failed set-up may have released the view before this completion arrives; nothing is
  // then navigated.
  if (!webview_) return;
  // Without the script the page still loads, only its boxes and external links do nothing.
  if (FAILED(result)) {
    log::error(log::kWebView, "the page bridge script was refused: " + hresult_text(result));
  }
  // Navigates even after a refused script.
  result = webview_->Navigate(sys::to_wide(kPageUrl).c_str());
  if (FAILED(result)) log::error(log::kWebView, "the page did not load: " + hresult_text(result));
}

void WebViewHost::on_web_resource_requested(ICoreWebView2*,
                                            ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  // An unreadable request returns without a response.
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put()))) return;
  const std::string address = uri.utf8();
  std::optional<PageFile> file;
  // An address outside the page's, or one naming no page file, gets the 404 below with an empty
  // body.
  if (const std::optional<std::string_view> target = page_request_target(address)) {
    file = find_page_file(*target);
  }
  ComPtr<IStream> body;
  if (file) {
    // SHCreateMemStream copies the bytes into a new stream, so the stream does not depend on
    // `file` once it goes out of scope.
    body = ComPtr<IStream>::adopt(
        ::SHCreateMemStream(file->bytes.data(), static_cast<UINT>(file->bytes.size())));
    // A stream that could not be created leaves the request without a response.
    if (!body) return;
  } else {
    log::warn(log::kWebView, "no page file for " + address);
  }
  const std::wstring headers =
      sys::to_wide(page_response_headers(file ? file->content_type : "text/plain; charset=utf-8"));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // Only the environment creates responses, so environment_ must still be held here.
  const HRESULT result = environment_->CreateWebResourceResponse(
      body.get(), file ? 200 : 404, file ? L"OK" : L"Not Found", headers.c_str(), response.put());
  if (FAILED(result)) {
    log::error(log::kWebView, "no response for " + address + ": " + hresult_text(result));
    return;
  }
  args->put_Response(response.get());
}

void WebViewHost::on_navigation_starting(ICoreWebView2*,
                                         ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  const bool known = SUCCEEDED(args->get_Uri(uri.put()));
  // Page addresses proceed; any other, including one whose address could not be read, is
  // cancelled.
  if (known && is_page_address(uri.utf8())) return;
  // The window shows the page and nothing else; links to other sites open outside the program.
  args->put_Cancel(TRUE);
  log::warn(log::kWebView, "blocked a navigation to " + uri.utf8());
}

void WebViewHost::on_new_window_requested(ICoreWebView2*,
                                          ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Set before any early return, so the runtime never opens a window of its own for this request.
  args->put_Handled(TRUE);
  CoTaskString uri;
  if (FAILED(args->get_Uri(uri.put()))) return;
  std::string address = uri.utf8();
  // Only addresses that is_external_url accepts are opened.
  if (!is_external_url(address)) {
    log::warn(log::kWebView, "refused to open a window for " + address);
    return;
  }
  // Opening may show the shell's own error box: never inside a WebView2 callback.
  post_([address = std::move(address)] {
    if (!open_external(address)) log::warn(log::kWebView, "could not open " + address);
  });
}

void WebViewHost::on_web_message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString source;
  CoTaskString json;
  if (FAILED(args->get_Source(source.put())) || FAILED(args->get_WebMessageAsJson(json.put()))) {
    return;
  }
  // A UTF-16 text never has more units than its UTF-8 form has bytes: a cheap first bound.
  if (json.view().size() > kMaxRequestLength) {
    log::warn(log::kWebView, "ignored an oversized web message");
    return;
  }
  // accept_web_message checks the exact UTF-8 size again, together with the source.
  std::string message = json.utf8();
  if (!accept_web_message(source.utf8(), message.size())) {
    log::warn(log::kWebView, "ignored a web message from " + source.utf8() + " (" +
                                 std::to_string(message.size()) + " bytes)");
    return;
  }
  // Without a request handler the message is dropped.
  if (!on_request_) return;
  // The answer may come from any thread; it is posted to the page from this one, converted to
  // UTF-16 before it gets here (a snapshot's answer runs to megabytes and the window would stop
  // painting meanwhile). The request is handled outside this callback: a shell operation may
  // wait for the system or show a box.
  post_([this, alive = alive_, post = post_, message = std::move(message)]() mutable {
    // The host may be destroyed between posting and running; alive then holds null.
    if (*alive == nullptr) return;
    // The answer callback copies alive and post rather than using this, so an answer arriving
    // after destruction only posts a task that finds alive empty.
    on_request_(std::move(message), [alive, post](std::string answer) {
      post([alive, answer = sys::to_wide(answer)] {
        // Delivered only if the host still lives when the posted task runs.
        if (WebViewHost* self = *alive) self->send_answer(answer);
      });
    });
  });
}

void WebViewHost::on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
  // Overwritten by get_ProcessFailedKind; when that fails the kind is never read.
  ProcessFailedKind kind = ProcessFailedKind::kBrowserProcessExited;
  if (FAILED(args->get_ProcessFailedKind(&kind))) {
    log::error(log::kWebView, "a process of the web view failed");
    return;
  }
  // Failures are only logged; the view is not created again here.
  switch (kind) {
    case ProcessFailedKind::kBrowserProcessExited:
      log::error(log::kWebView, "the web view's browser process ended");
      break;
    case ProcessFailedKind::kRenderProcessExited:
      log::error(log::kWebView, "the page's render process ended");
      break;
    case ProcessFailedKind::kRenderProcessUnresponsive:
      log::error(log::kWebView, "the page's render process stopped responding");
      break;
    default:
      log::error(log::kWebView, "a process of the web view failed (kind " +
                                    std::to_string(static_cast<int>(kind)) + ")");
  }
}

void WebViewHost::send_answer(const std::wstring& json) {
  // Answers arriving after close are dropped.
  if (!webview_) return;
  const HRESULT result = webview_->PostWebMessageAsJson(json.c_str());
  if (FAILED(result)) {
    log::warn(log::kWebView, "an answer was not delivered: " + hresult_text(result));
  }
}

void WebViewHost::resize() {
  if (!controller_) return;
  // Zeroed, so a failing GetClientRect gives the view empty bounds.
  RECT bounds{};
  ::GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebViewHost::set_visible(bool visible) {
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebViewHost::window_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebViewHost::focus() {
  if (controller_) controller_->MoveFocus(MoveFocusReason::kProgrammatic);
}

void WebViewHost::close() {
  // After the first close controller_ is empty, so the destructor's close after an explicit one
  // does not call Close again.
  if (controller_) controller_->Close();
  webview_.reset();
  controller_.reset();
  environment_.reset();
}

std::string hresult_text(HRESULT result) {
  // "0x", eight hex digits and the terminator take 11 bytes, so 16 always fits.
  char text[16];
  // The cast keeps a negative HRESULT's bit pattern: E_ABORT prints as 0x80004004.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace keldrin::app
