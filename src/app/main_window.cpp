#include "app/main_window.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "app/com.h"
#include "app/log.h"
#include "app/open_external.h"
#include "app/page_bridge.h"
#include "app/page_files.h"
#include "app/web_view_rules.h"
#include "app/webview2.h"
#include "app/webview2_loader.h"
#include "system/handles.h"
#include "system/os_error.h"
#include "system/wide.h"

namespace keldrin::app {
namespace {

using namespace webview2;

constexpr wchar_t kClassName[] = L"KeldrinMainWindow";
constexpr std::string_view kTitle = "克德林 Keldrin";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;
constexpr SIZE kInitialInnerSize{1000, 680};  // logical pixels
constexpr SIZE kMinimumInnerSize{800, 560};
constexpr int kIconResource = 32512;
// The page's own background: shown before the page paints, so the window never flashes white.
constexpr BYTE kBackground[3] = {0x0A, 0x16, 0x26};
// Tells the window that its mailbox holds tasks.
constexpr UINT kRunTasksMessage = WM_APP + 1;

constexpr std::string_view kWindowLog = "window";
constexpr std::string_view kWebViewLog = "webview";

struct IconTraits {
  static HICON invalid() { return nullptr; }
  static bool valid(HICON icon) { return icon != nullptr; }
  static void close(HICON icon) { ::DestroyIcon(icon); }
};
using UniqueIcon = sys::UniqueResource<HICON, IconTraits>;

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

UINT window_dpi(HWND window) {
  const UINT dpi = ::GetDpiForWindow(window);
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer size of a window whose client area is `inner` logical pixels at `dpi`.
SIZE outer_size(SIZE inner, UINT dpi) {
  RECT rect{0, 0, ::MulDiv(inner.cx, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            ::MulDiv(inner.cy, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  ::AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

int icon_metric(int index) {
  const int size = ::GetSystemMetrics(index);
  return size < 1 ? 32 : size;
}

// %LOCALAPPDATA%\Keldrin\WebView2, created if missing. The runtime's default, beside the
// executable, is not writable under Program Files.
HRESULT user_data_folder(std::wstring& folder) {
  CoTaskString local;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, local.put());
  if (FAILED(result)) return result;
  std::wstring path(local.view());
  path += L"\\Keldrin\\WebView2";
  const int made = ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
    return HRESULT_FROM_WIN32(static_cast<DWORD>(made));
  }
  folder = std::move(path);
  return S_OK;
}

// Work for the window's thread, posted from any thread. Once the window is gone, posts are
// refused and the task is dropped.
class Mailbox {
 public:
  void open(HWND window) {
    std::lock_guard lock(mutex_);
    window_ = window;
  }
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return false;
    tasks_.push_back(std::move(task));
    // If the post fails (a full queue), the task still runs with the next one.
    ::PostMessageW(window_, kRunTasksMessage, 0, 0);
    return true;
  }
  std::function<void()> take() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return nullptr;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }
  // Refuses further posts; the caller destroys what was left, outside the lock.
  std::deque<std::function<void()>> close() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
    return std::exchange(tasks_, {});
  }

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;
  std::deque<std::function<void()>> tasks_;
};

// A yes/no answer given once: a confirm box's, or whether an address opened. One that is never
// given (the window closed first, the task was dropped) answers false, so every question gets
// exactly one answer.
class BoolReply {
 public:
  explicit BoolReply(std::function<void(bool)> done) : done_(std::move(done)) {}
  BoolReply(const BoolReply&) = delete;
  BoolReply& operator=(const BoolReply&) = delete;
  ~BoolReply() { answer(false); }
  void answer(bool ok) {
    if (std::function<void(bool)> done = std::exchange(done_, nullptr)) done(ok);
  }

 private:
  std::function<void(bool)> done_;
};

struct Dialog {
  std::string text;
  std::shared_ptr<BoolReply> reply;  // empty for an alert
};

}  // namespace

class MainWindow::Impl {
 public:
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();

  HRESULT create(RequestHandler on_request, bool developer_build);
  int run();
  void post(std::function<void()> task);
  void post_dialog(Dialog dialog);
  void post_exit(int code);
  void post_open(std::string url, std::shared_ptr<BoolReply> reply);

 private:
  enum class ViewState { kCreating, kReady, kFailed };

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HRESULT create_window();
  void place_window();
  void load_icons();
  HRESULT wait_for_view();
  void fail_view(HRESULT result);
  HRESULT set_up_view();
  HRESULT apply_settings();
  void resize_view();
  void close();
  void tear_down();
  void run_tasks();
  void show_dialogs();
  void send_answer(const std::string& json);

  void on_environment(HRESULT result, ICoreWebView2Environment* environment);
  void on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void on_script_added(HRESULT result, LPCWSTR id);
  void on_web_resource_requested(ICoreWebView2* sender,
                                 ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_navigation_starting(ICoreWebView2* sender,
                              ICoreWebView2NavigationStartingEventArgs* args);
  void on_new_window_requested(ICoreWebView2* sender,
                               ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_web_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
  void on_process_failed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);

  // A WebView2 handler that calls `method` while this object lives. The runtime may hold a
  // handler longer than the window, so it never reaches a destroyed object.
  template <class Interface, class... Args>
  ComPtr<Interface> handler(void (Impl::*method)(Args...)) {
    return make_handler<Interface>([alive = alive_, method](Args... args) -> HRESULT {
      if (Impl* self = *alive) (self->*method)(args...);
      return S_OK;
    });
  }

  // Declared first: the apartment is left only after every COM pointer below is released.
  std::optional<ComApartment> apartment_;
  std::shared_ptr<Impl*> alive_ = std::make_shared<Impl*>(this);
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  RequestHandler on_request_;
  bool developer_build_ = false;
  HWND window_ = nullptr;
  UniqueIcon icon_;
  UniqueIcon small_icon_;
  bool quit_on_destroy_ = false;
  int exit_code_ = 0;
  ViewState view_state_ = ViewState::kCreating;
  HRESULT view_result_ = S_OK;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::deque<Dialog> dialogs_;
  bool showing_dialog_ = false;
};

MainWindow::Impl::~Impl() {
  if (window_ != nullptr) {
    quit_on_destroy_ = false;
    close();
  }
  *alive_ = nullptr;
}

HRESULT MainWindow::Impl::create(RequestHandler on_request, bool developer_build) {
  // Before anything else: without a runtime the caller switches to browser mode, and no window
  // should have flashed up.
  const std::optional<CreateEnvironmentFn> create_environment = load_webview2_runtime();
  if (!create_environment) {
    log::info(kWebViewLog, "no usable WebView2 runtime is installed");
    return runtime_absent_result();
  }
  apartment_.emplace();
  if (FAILED(apartment_->result())) return apartment_->result();
  on_request_ = std::move(on_request);
  developer_build_ = developer_build;

  std::wstring folder;
  HRESULT result = user_data_folder(folder);
  if (FAILED(result)) {
    log::error(kWebViewLog, "no folder for the web view's data: " + hresult_text(result));
    return result;
  }
  result = create_window();
  if (FAILED(result)) return result;

  // The window stays hidden until the view exists, so a runtime that fails here still leaves the
  // choice of browser mode to the caller.
  view_state_ = ViewState::kCreating;
  result = (*create_environment)(
      TRUE, 0, folder.c_str(), nullptr,
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(&Impl::on_environment)
          .get());
  if (SUCCEEDED(result)) result = wait_for_view();
  if (FAILED(result)) {
    log::error(kWebViewLog, "the web view could not be created: " + hresult_text(result));
    close();
    return result;
  }
  quit_on_destroy_ = true;
  ::ShowWindow(window_, SW_SHOWDEFAULT);
  ::UpdateWindow(window_);
  controller_->MoveFocus(MoveFocusReason::kProgrammatic);
  return S_OK;
}

HRESULT MainWindow::Impl::create_window() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (!::GetClassInfoExW(instance, kClassName, &existing)) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &Impl::window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // Owned by the class from here on: the system deletes a class's brush with the class.
    window_class.hbrBackground =
        ::CreateSolidBrush(RGB(kBackground[0], kBackground[1], kBackground[2]));
    window_class.lpszClassName = kClassName;
    if (::RegisterClassExW(&window_class) == 0) {
      const DWORD error = ::GetLastError();
      ::DeleteObject(window_class.hbrBackground);
      log::error(kWindowLog, "failed to register the window class: " + sys::os_error_text(error));
      return HRESULT_FROM_WIN32(error);
    }
  }
  // Created on the primary monitor so that its DPI is known when the window is sized.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const HWND window = ::CreateWindowExW(kExStyle, kClassName, sys::to_wide(kTitle).c_str(), kStyle,
                                        monitor.rcWork.left, monitor.rcWork.top, 0, 0, nullptr,
                                        nullptr, instance, this);
  if (window == nullptr) {
    const DWORD error = ::GetLastError();
    log::error(kWindowLog, "failed to create the window: " + sys::os_error_text(error));
    return HRESULT_FROM_WIN32(error);
  }
  mailbox_->open(window_);
  place_window();
  load_icons();
  return S_OK;
}

// Centred on the primary monitor's work area, as large as asked for at that monitor's DPI but no
// larger than the work area.
void MainWindow::Impl::place_window() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  SIZE size = outer_size(kInitialInnerSize, window_dpi(window_));
  size.cx = std::min<LONG>(size.cx, work.right - work.left);
  size.cy = std::min<LONG>(size.cy, work.bottom - work.top);
  const int x = work.left + (work.right - work.left - size.cx) / 2;
  const int y = work.top + (work.bottom - work.top - size.cy) / 2;
  ::SetWindowPos(window_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::Impl::load_icons() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  icon_.reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                              icon_metric(SM_CXICON), icon_metric(SM_CYICON),
                                              LR_DEFAULTCOLOR)));
  if (!icon_) {
    log::warn(kWindowLog,
              "failed to load the default window icon from the application icon resource: " +
                  sys::os_error_text(sys::last_error()));
    return;
  }
  // The title bar's small icon comes from the same group at its own size when there is one.
  small_icon_.reset(static_cast<HICON>(::LoadImageW(
      instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
      ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
  ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
  ::SendMessageW(window_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(small_icon_ ? small_icon_.get() : icon_.get()));
}

// The environment and the controller are created asynchronously; their completions arrive as
// messages of this thread.
HRESULT MainWindow::Impl::wait_for_view() {
  MSG message;
  while (view_state_ == ViewState::kCreating) {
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
  return view_result_;
}

void MainWindow::Impl::fail_view(HRESULT result) {
  view_state_ = ViewState::kFailed;
  view_result_ = result;
}

void MainWindow::Impl::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (view_state_ != ViewState::kCreating) return;
  if (FAILED(result) || environment == nullptr) {
    return fail_view(FAILED(result) ? result : E_POINTER);
  }
  // The object handed over is queried rather than trusted to be the interface it is typed as.
  environment_ =
      ComPtr<ICoreWebView2Environment>::retain(environment).query<ICoreWebView2Environment>();
  if (!environment_) return fail_view(E_NOINTERFACE);
  result = environment_->CreateCoreWebView2Controller(
      window_,
      handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(&Impl::on_controller)
          .get());
  if (FAILED(result)) fail_view(result);
}

void MainWindow::Impl::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (view_state_ != ViewState::kCreating || window_ == nullptr) {
    if (controller != nullptr) controller->Close();
    return;
  }
  if (FAILED(result) || controller == nullptr) {
    return fail_view(FAILED(result) ? result : E_POINTER);
  }
  controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
  result = set_up_view();
  if (FAILED(result)) {
    controller_->Close();
    webview_.reset();
    controller_.reset();
    return fail_view(result);
  }
  view_state_ = ViewState::kReady;
}

// Settings, filters and handlers are all in place before the first navigation.
HRESULT MainWindow::Impl::set_up_view() {
  HRESULT result = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(result)) return result;
  if (ComPtr<ICoreWebView2Controller2> controller2 =
          controller_.query<ICoreWebView2Controller2>()) {
    controller2->put_DefaultBackgroundColor(
        Color{255, kBackground[0], kBackground[1], kBackground[2]});
  }
  result = apply_settings();
  if (FAILED(result)) return result;

  EventRegistrationToken token{};
  const std::wstring filter = sys::to_wide(kPageRequestFilter);
  const std::function<HRESULT()> steps[] = {
      [&] {
        return webview_->add_WebResourceRequested(
            handler<ICoreWebView2WebResourceRequestedEventHandler>(&Impl::on_web_resource_requested)
                .get(),
            &token);
      },
      [&] {
        return webview_->AddWebResourceRequestedFilter(filter.c_str(), WebResourceContext::kAll);
      },
      [&] {
        return webview_->add_NavigationStarting(
            handler<ICoreWebView2NavigationStartingEventHandler>(&Impl::on_navigation_starting)
                .get(),
            &token);
      },
      [&] {
        return webview_->add_NewWindowRequested(
            handler<ICoreWebView2NewWindowRequestedEventHandler>(&Impl::on_new_window_requested)
                .get(),
            &token);
      },
      [&] {
        return webview_->add_WebMessageReceived(
            handler<ICoreWebView2WebMessageReceivedEventHandler>(&Impl::on_web_message).get(),
            &token);
      },
      [&] {
        return webview_->add_ProcessFailed(
            handler<ICoreWebView2ProcessFailedEventHandler>(&Impl::on_process_failed).get(),
            &token);
      },
  };
  for (const std::function<HRESULT()>& step : steps) {
    result = step();
    if (FAILED(result)) return result;
  }
  resize_view();
  // The page loads only once the script is in place: navigating from its completion.
  return webview_->AddScriptToExecuteOnDocumentCreated(
      sys::to_wide(kPageBridgeScript).c_str(),
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          &Impl::on_script_added)
          .get());
}

HRESULT MainWindow::Impl::apply_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = webview_->get_Settings(settings.put());
  if (FAILED(result)) return result;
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
    settings3->put_AreBrowserAcceleratorKeysEnabled(developer);
  } else {
    log::debug(kWebViewLog, "this runtime cannot turn off its browser keys");
  }
  return S_OK;
}

void MainWindow::Impl::on_script_added(HRESULT result, LPCWSTR) {
  if (!webview_) return;
  // Without the script the page still loads, only its boxes and external links do nothing.
  if (FAILED(result)) {
    log::error(kWebViewLog, "the page bridge script was refused: " + hresult_text(result));
  }
  result = webview_->Navigate(sys::to_wide(kPageUrl).c_str());
  if (FAILED(result)) log::error(kWebViewLog, "the page did not load: " + hresult_text(result));
}

void MainWindow::Impl::on_web_resource_requested(ICoreWebView2*,
                                                 ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put()))) return;
  const std::string address = uri.utf8();
  std::optional<PageFile> file;
  if (const std::optional<std::string_view> target = page_request_target(address)) {
    file = find_page_file(*target);
  }
  ComPtr<IStream> body;
  if (file) {
    body = ComPtr<IStream>::adopt(
        ::SHCreateMemStream(file->bytes.data(), static_cast<UINT>(file->bytes.size())));
    if (!body) return;
  } else {
    log::warn(kWebViewLog, "no page file for " + address);
  }
  const std::wstring headers =
      sys::to_wide(page_response_headers(file ? file->content_type : "text/plain; charset=utf-8"));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT result = environment_->CreateWebResourceResponse(
      body.get(), file ? 200 : 404, file ? L"OK" : L"Not Found", headers.c_str(), response.put());
  if (FAILED(result)) {
    log::error(kWebViewLog, "no response for " + address + ": " + hresult_text(result));
    return;
  }
  args->put_Response(response.get());
}

void MainWindow::Impl::on_navigation_starting(ICoreWebView2*,
                                              ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  const bool known = SUCCEEDED(args->get_Uri(uri.put()));
  if (known && is_page_address(uri.utf8())) return;
  // The window shows the page and nothing else; links to other sites open outside the program.
  args->put_Cancel(TRUE);
  log::warn(kWebViewLog, "blocked a navigation to " + uri.utf8());
}

void MainWindow::Impl::on_new_window_requested(ICoreWebView2*,
                                               ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);
  CoTaskString uri;
  if (FAILED(args->get_Uri(uri.put()))) return;
  std::string address = uri.utf8();
  if (!is_external_url(address)) {
    log::warn(kWebViewLog, "refused to open a window for " + address);
    return;
  }
  // Opening may show the shell's own error box: never inside a WebView2 callback.
  post([address = std::move(address)] {
    if (!open_external(address)) log::warn(kWebViewLog, "could not open " + address);
  });
}

void MainWindow::Impl::on_web_message(ICoreWebView2*,
                                      ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString source;
  CoTaskString json;
  if (FAILED(args->get_Source(source.put())) || FAILED(args->get_WebMessageAsJson(json.put()))) {
    return;
  }
  // A UTF-16 text never has more units than its UTF-8 form has bytes: a cheap first bound.
  if (json.view().size() > kMaxRequestLength) {
    log::warn(kWebViewLog, "ignored an oversized web message");
    return;
  }
  std::string message = json.utf8();
  if (!accept_web_message(source.utf8(), message.size())) {
    log::warn(kWebViewLog, "ignored a web message from " + source.utf8() + " (" +
                               std::to_string(message.size()) + " bytes)");
    return;
  }
  if (!on_request_) return;
  // The answer may come from any thread; it is posted to the page from this one.
  on_request_(std::move(message), [mailbox = mailbox_, this](std::string answer) {
    mailbox->post([this, answer = std::move(answer)] { send_answer(answer); });
  });
}

void MainWindow::Impl::on_process_failed(ICoreWebView2*,
                                         ICoreWebView2ProcessFailedEventArgs* args) {
  ProcessFailedKind kind = ProcessFailedKind::kBrowserProcessExited;
  if (FAILED(args->get_ProcessFailedKind(&kind))) {
    log::error(kWebViewLog, "a process of the web view failed");
    return;
  }
  switch (kind) {
    case ProcessFailedKind::kBrowserProcessExited:
      log::error(kWebViewLog, "the web view's browser process ended");
      break;
    case ProcessFailedKind::kRenderProcessExited:
      log::error(kWebViewLog, "the page's render process ended");
      break;
    case ProcessFailedKind::kRenderProcessUnresponsive:
      log::error(kWebViewLog, "the page's render process stopped responding");
      break;
    default:
      log::error(kWebViewLog, "a process of the web view failed (kind " +
                                  std::to_string(static_cast<int>(kind)) + ")");
  }
}

void MainWindow::Impl::send_answer(const std::string& json) {
  if (!webview_) return;
  const HRESULT result = webview_->PostWebMessageAsJson(sys::to_wide(json).c_str());
  if (FAILED(result)) {
    log::warn(kWebViewLog, "an answer was not delivered: " + hresult_text(result));
  }
}

void MainWindow::Impl::resize_view() {
  if (!controller_) return;
  RECT bounds{};
  ::GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void MainWindow::Impl::close() {
  if (window_ == nullptr) return;
  if (controller_) controller_->Close();
  ::DestroyWindow(window_);
}

void MainWindow::Impl::tear_down() {
  // Destroyed here, outside the mailbox's lock: a dropped confirm answers as it goes.
  std::deque<std::function<void()>> dropped = mailbox_->close();
  dropped.clear();
  dialogs_.clear();
  webview_.reset();
  controller_.reset();
  environment_.reset();
  if (quit_on_destroy_) ::PostQuitMessage(exit_code_);
}

int MainWindow::Impl::run() {
  if (window_ == nullptr) return exit_code_;
  MSG message;
  BOOL got;
  while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return got == 0 ? static_cast<int>(message.wParam) : exit_code_;
}

void MainWindow::Impl::post(std::function<void()> task) {
  mailbox_->post(std::move(task));
}

void MainWindow::Impl::post_dialog(Dialog dialog) {
  post([this, dialog = std::move(dialog)]() mutable {
    dialogs_.push_back(std::move(dialog));
    show_dialogs();
  });
}

void MainWindow::Impl::post_open(std::string url, std::shared_ptr<BoolReply> reply) {
  post([url = std::move(url), reply = std::move(reply)] { reply->answer(open_external(url)); });
}

void MainWindow::Impl::post_exit(int code) {
  post([this, code] {
    exit_code_ = code;
    close();
  });
}

void MainWindow::Impl::run_tasks() {
  while (std::function<void()> task = mailbox_->take()) task();
}

// One box at a time: a box's own message loop may deliver the next request, which waits in the
// queue until this one is closed.
void MainWindow::Impl::show_dialogs() {
  if (showing_dialog_) return;
  showing_dialog_ = true;
  const std::wstring title = sys::to_wide(kTitle);
  while (window_ != nullptr && !dialogs_.empty()) {
    Dialog dialog = std::move(dialogs_.front());
    dialogs_.pop_front();
    const int choice = ::MessageBoxW(window_, sys::to_wide(dialog.text).c_str(), title.c_str(),
                                     dialog.reply ? MB_OKCANCEL : MB_OK);
    if (dialog.reply) dialog.reply->answer(choice == IDOK);
  }
  showing_dialog_ = false;
}

LRESULT CALLBACK MainWindow::Impl::window_proc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (message == WM_GETMINMAXINFO) {
    // Sent before WM_NCCREATE too; it needs nothing but the window.
    const SIZE minimum = outer_size(kMinimumInnerSize, window_dpi(window));
    reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
    return 0;
  }
  auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  // Nothing may unwind into the system's code that called this.
  try {
    return self->handle(window, message, wparam, lparam);
  } catch (const std::exception& error) {
    log::error(kWindowLog, std::string("a window message failed: ") + error.what());
  } catch (...) {
    log::error(kWindowLog, "a window message failed");
  }
  return 0;
}

LRESULT MainWindow::Impl::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunTasksMessage:
      run_tasks();
      return 0;
    case WM_SIZE:
      if (controller_) {
        const bool minimized = wparam == SIZE_MINIMIZED;
        controller_->put_IsVisible(minimized ? FALSE : TRUE);
        if (!minimized) resize_view();
      }
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_DPICHANGED: {
      const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      resize_view();
      return 0;
    }
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(MoveFocusReason::kProgrammatic);
      return 0;
    case WM_CLOSE:
      close();
      return 0;
    case WM_DESTROY:
      tear_down();
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

MainWindow::MainWindow() : impl_(std::make_unique<Impl>()) {}

MainWindow::~MainWindow() = default;

HRESULT MainWindow::create(RequestHandler on_request, bool developer_build) {
  return impl_->create(std::move(on_request), developer_build);
}

int MainWindow::run() {
  return impl_->run();
}

void MainWindow::alert(std::string text) {
  impl_->post_dialog(Dialog{std::move(text), nullptr});
}

void MainWindow::confirm(std::string text, std::function<void(bool)> done) {
  impl_->post_dialog(Dialog{std::move(text), std::make_shared<BoolReply>(std::move(done))});
}

void MainWindow::exit(int code) {
  impl_->post_exit(code);
}

void MainWindow::open_url(std::string url, std::function<void(bool)> done) {
  impl_->post_open(std::move(url), std::make_shared<BoolReply>(std::move(done)));
}

}  // namespace keldrin::app
