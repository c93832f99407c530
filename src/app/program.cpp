#include "app/program.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/bridge.h"
#include "app/browser_mode.h"
#include "app/command_runner.h"
#include "app/log.h"
#include "app/main_window.h"
#include "app/open_external.h"
#include "app/page_files.h"
#include "app/shell_ops.h"
#include "backend/command_table.h"
#include "system/environment.h"
#include "system/os_error.h"

namespace keldrin::app {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  log::error(log::kProgram, message);
  // Also on standard error: the logger may be the thing that failed.
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  ::ExitProcess(1);
}

// Everything the program needs before it shows anything: the commands, and the page files.
struct AppContext {
  const update::UpdateSettings& update_settings;
  Dispatcher dispatcher;
  std::string error;
};

DWORD WINAPI build_context(void* parameter) {
  auto* context = static_cast<AppContext*>(parameter);
  register_commands(context->dispatcher, context->update_settings);
  for (const PageRoute& route : kPageRoutes) {
    if (!find_page_file(route.path)) {
      context->error = "page file " + std::string(route.path) + " is missing from the executable";
      break;
    }
  }
  return 0;
}

// On a thread with an 8 MiB stack, joined before anything else happens.
void build_context_on_large_stack(AppContext& context) {
  HANDLE thread = ::CreateThread(nullptr, 8u << 20, &build_context, &context,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) fatal("unable to create thread with 8MiB stack");
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
}

class BrowserShellUi : public ShellUi {
 public:
  explicit BrowserShellUi(BrowserMode& mode) : mode_(mode) {}
  // The page uses the browser's own boxes in this mode; these are not reached.
  void alert(std::string) override {}
  void confirm(std::string, std::function<void(bool)> done) override { done(false); }
  void exit(int code) override { mode_.exit(code); }
  // Called on a connection's own thread, which may wait for the system.
  void open_url(std::string url, std::function<void(bool)> done) override {
    done(open_external(url));
  }

 private:
  BrowserMode& mode_;
};

int run_browser_mode(const Dispatcher& dispatcher, CommandRunner& runner,
                     const update::UpdateSettings& update_settings) {
  BrowserMode mode;
  BrowserShellUi ui(mode);
  AppShellOps ops(ui, /*native_dialogs=*/false, update_settings);
  Bridge bridge(dispatcher, runner, ops);
  const int code = mode.run(bridge.handler());
  runner.stop();  // no command may answer into a front end that is gone
  return code;
}

}  // namespace

int run_program(const update::UpdateSettings& update_settings) {
  if (!log::install(sys::environment_variable("KELDRIN_LOG"),
                    sys::environment_variable("NO_COLOR"))) {
    fatal("Unable to install global subscriber");
  }

  AppContext context{update_settings, {}, {}};
  build_context_on_large_stack(context);
  if (!context.error.empty()) fatal("error while running keldrin: " + context.error);

  int exit_code = 0;
  {
    CommandRunner runner;
    const std::optional<std::string> ui = sys::environment_variable("KELDRIN_UI");
    if (ui == "browser") {
      log::info(log::kProgram, "browser mode requested");
      exit_code = run_browser_mode(context.dispatcher, runner, update_settings);
    } else {
      MainWindow window;
      AppShellOps ops(window, /*native_dialogs=*/true, update_settings);
      Bridge bridge(context.dispatcher, runner, ops);
#ifdef NDEBUG
      const bool developer_build = false;
#else
      const bool developer_build = true;
#endif
      const HRESULT created = window.create(bridge.handler(), developer_build);
      if (SUCCEEDED(created)) {
        exit_code = window.run();
        runner.stop();  // an uninstall under way ends before the window object goes
      } else {
        log::info(log::kProgram, created == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                     ? "no WebView2 runtime found; serving the page in the browser"
                                     : "the web view could not be created (" +
                                           sys::os_error_text(static_cast<std::uint32_t>(created)) +
                                           "); serving the page in the browser");
        exit_code = run_browser_mode(context.dispatcher, runner, update_settings);
      }
    }
  }
  return exit_code;
}

}  // namespace keldrin::app
