// The program's one window and the WebView2 view that shows the page in it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/host_types.h"
#include "app/shell_ui.h"

namespace keldrin::app {

class MainWindow final : public ShellUi {
 public:
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Looks for the WebView2 runtime and, when there is one, joins the thread to a single-threaded
  // apartment (left again when this object goes), creates the window and its view, shows the
  // window and starts loading the page. Nothing is shown unless this succeeds.
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) means no usable runtime is installed; any other
  // failure means the view could not be created (RPC_E_CHANGED_MODE: the thread is already in the
  // multithreaded apartment). Either way the caller can use browser mode instead. Call once, on
  // the thread that then calls run(). `on_request` is called on that thread with each web
  // message of the page; its answers may come from any thread.
  HRESULT create(RequestHandler on_request, bool developer_build);

  // Dispatches the thread's messages until the window is gone. Returns 0 after the user closed
  // the window, or the code given to exit().
  int run();

  // Safe to call from any thread while this object lives; after the window is gone they do
  // nothing (a confirm answers false).
  void alert(std::string text) override;
  void confirm(std::string text, std::function<void(bool)> done) override;
  void exit(int code) override;
  void open_url(std::string url, std::function<void(bool)> done) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace keldrin::app
