/*
 * Creates the desktop window that hosts the web view, runs its message loop, and carries work from
 * other threads onto the window's thread. MainWindow forwards everything to Impl. Impl::create
 * looks for the WebView2 runtime before anything else, enters a COM apartment, prepares the data
 * folder and creates a hidden window, then builds the WebViewHost and shows the window only if
 * that succeeds. alert, confirm, exit and open_url post tasks to a WindowMailbox, which handle
 * drains when kRunTasksMessage arrives. Closing runs WM_CLOSE, then close and DestroyWindow, then
 * WM_DESTROY, where tear_down drops pending work and may post the quit message, and finally
 * WM_NCDESTROY.
 */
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
#include "app/dialog_queue.h"
#include "app/log.h"
#include "app/open_external.h"
#include "app/webview2_loader.h"
#include "app/webview_host.h"
#include "app/window_mailbox.h"
#include "system/handles.h"
#include "system/os_error.h"
#include "system/wide.h"

namespace keldrin::app {
namespace {

constexpr wchar_t kClassName[] = L"KeldrinMainWindow";
constexpr std::string_view kTitle = "克德林 Keldrin";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;
constexpr SIZE kInitialInnerSize{1000, 680};  // logical pixels
constexpr SIZE kMinimumInnerSize{800, 560};
constexpr int kIconResource = 32512;

// GetDpiForWindow gives 0 for a handle it cannot use; the default screen DPI stands in then.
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

// A metric below 1 is replaced by 32 so LoadImageW is never asked for an empty icon.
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
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HRESULT create_window();
  void place_window();
  void load_icons();
  void close();
  void tear_down();
  void run_tasks();

  // Declared first: the apartment is left only after every COM pointer below is released.
  std::optional<ComApartment> apartment_;
  // Shared so that the post function handed to the view holds its own reference to the mailbox.
  std::shared_ptr<WindowMailbox> mailbox_ = std::make_shared<WindowMailbox>();
  HWND window_ = nullptr;
  sys::UniqueIcon icon_;
  sys::UniqueIcon small_icon_;
  // Set only once the window is shown, so a window destroyed during a failed create or by the
  // destructor does not post a quit message.
  bool quit_on_destroy_ = false;
  int exit_code_ = 0;
  std::unique_ptr<WebViewHost> view_;
  DialogQueue dialogs_;
};

// quit_on_destroy_ is cleared first, so destroying the window from the destructor does not post
// WM_QUIT.
MainWindow::Impl::~Impl() {
  if (window_ != nullptr) {
    quit_on_destroy_ = false;
    close();
  }
}

HRESULT MainWindow::Impl::create(RequestHandler on_request, bool developer_build) {
  // Before anything else: without a runtime the caller switches to browser mode, and no window
  // should have flashed up.
  const std::optional<webview2::CreateEnvironmentFn> create_environment = load_webview2_runtime();
  if (!create_environment) {
    log::info(log::kWebView, "no usable WebView2 runtime is installed");
    return runtime_absent_result();
  }
  // The apartment is entered only after the runtime is found, and its failure ends create before
  // any window exists.
  apartment_.emplace();
  if (FAILED(apartment_->result())) return apartment_->result();

  std::wstring folder;
  HRESULT result = user_data_folder(folder);
  if (FAILED(result)) {
    log::error(log::kWebView, "no folder for the web view's data: " + hresult_text(result));
    return result;
  }
  result = create_window();
  if (FAILED(result)) return result;

  // The window stays hidden until the view exists, so a runtime that fails here still leaves the
  // choice of browser mode to the caller.
  view_ = std::make_unique<WebViewHost>(
      window_, std::move(on_request),
      [mailbox = mailbox_](std::function<void()> task) { mailbox->post(std::move(task)); },
      developer_build);
  // On failure the window is destroyed while still hidden, so the caller can switch to browser
  // mode without a window having appeared.
  result = view_->create(*create_environment, folder);
  if (FAILED(result)) {
    log::error(log::kWebView, "the web view could not be created: " + hresult_text(result));
    close();
    return result;
  }
  quit_on_destroy_ = true;
  ::ShowWindow(window_, SW_SHOWDEFAULT);
  ::UpdateWindow(window_);
  view_->focus();
  return S_OK;
}

// The class is registered once per process; a later Impl finds it through GetClassInfoExW and
// reuses it. The window starts with zero size at the work area's corner, with this as its creation
// parameter so window_proc can bind it during WM_NCCREATE.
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
        ::CreateSolidBrush(RGB(kPageBackground[0], kPageBackground[1], kPageBackground[2]));
    window_class.lpszClassName = kClassName;
    if (::RegisterClassExW(&window_class) == 0) {
      const DWORD error = ::GetLastError();
      ::DeleteObject(window_class.hbrBackground);
      log::error(log::kWindow, "failed to register the window class: " + sys::os_error_text(error));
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
    log::error(log::kWindow, "failed to create the window: " + sys::os_error_text(error));
    return HRESULT_FROM_WIN32(error);
  }
  // window_ was already set by window_proc during WM_NCCREATE, so the mailbox gets the new
  // window's handle.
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

// When the large icon cannot be loaded, no icon is sent to the window at all; a missing small icon
// falls back to the large one.
void MainWindow::Impl::load_icons() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  icon_.reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                              icon_metric(SM_CXICON), icon_metric(SM_CYICON),
                                              LR_DEFAULTCOLOR)));
  if (!icon_) {
    log::warn(log::kWindow,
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

// After WM_NCDESTROY has cleared window_, another call does nothing. The view is closed before its
// window is destroyed.
void MainWindow::Impl::close() {
  if (window_ == nullptr) return;
  if (view_) view_->close();
  ::DestroyWindow(window_);
}

// Pending tasks go first, then queued dialogs, then the view; quit is posted only for a window
// that create showed.
void MainWindow::Impl::tear_down() {
  // Destroyed here, outside the mailbox's lock: a dropped confirm answers as it goes.
  std::deque<std::function<void()>> dropped = mailbox_->close();
  dropped.clear();
  dialogs_.clear();
  view_.reset();
  if (quit_on_destroy_) ::PostQuitMessage(exit_code_);
}

// GetMessageW returns 0 on WM_QUIT, whose wParam is the code given to PostQuitMessage, and -1 on
// failure, in which case exit_code_ is returned instead. Without a window there is no loop.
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

// The task runs on the window's thread, where dialogs_ and window_ are used.
void MainWindow::Impl::post_dialog(Dialog dialog) {
  post([this, dialog = std::move(dialog)]() mutable {
    dialogs_.show(std::move(dialog), window_, kTitle);
  });
}

// The reply receives open_external's result on the window's thread.
void MainWindow::Impl::post_open(std::string url, std::shared_ptr<BoolReply> reply) {
  post([url = std::move(url), reply = std::move(reply)] { reply->answer(open_external(url)); });
}

// Example: exit(3) stores 3, close destroys the window, tear_down posts PostQuitMessage(3),
// GetMessageW returns 0 with wParam 3, and run returns 3.
void MainWindow::Impl::post_exit(int code) {
  post([this, code] {
    exit_code_ = code;
    close();
  });
}

// Drains the mailbox until take gives an empty function.
void MainWindow::Impl::run_tasks() {
  while (std::function<void()> task = mailbox_->take()) task();
}

// Messages that come before WM_NCCREATE, other than WM_GETMINMAXINFO, or after WM_NCDESTROY has
// cleared the pointer, find no Impl and go to DefWindowProcW. An exception from handle is logged
// and the message returns 0.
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
    log::error(log::kWindow, std::string("a window message failed: ") + error.what());
  } catch (...) {
    log::error(log::kWindow, "a window message failed");
  }
  return 0;
}

// WM_SIZE hides the view while the window is minimized and resizes it otherwise. WM_DPICHANGED
// takes the system's suggested rectangle before resizing the view. WM_CLOSE goes through close so
// the view is closed before the window goes. WM_NCDESTROY clears the pointer and window_, so the
// destructor and close then skip the window.
LRESULT MainWindow::Impl::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunTasksMessage:
      run_tasks();
      return 0;
    case WM_SIZE:
      if (view_) {
        const bool minimized = wparam == SIZE_MINIMIZED;
        view_->set_visible(!minimized);
        if (!minimized) view_->resize();
      }
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (view_) view_->window_moved();
      break;
    case WM_DPICHANGED: {
      const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      if (view_) view_->resize();
      return 0;
    }
    case WM_SETFOCUS:
      if (view_) view_->focus();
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

// alert queues its dialog with no reply; confirm wraps done in a BoolReply that the dialog
// answers.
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
