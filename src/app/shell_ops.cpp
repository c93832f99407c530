#include "app/shell_ops.h"

#include <windows.h>

#include "app/open_external.h"
#include "system/os_error.h"

namespace keldrin::app {
bool start_new_copy() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::wstring command_line = L"\"" + std::wstring(path, length) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(path, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

void AppShellOps::run(const std::string& op, const json::object& args, Done done) {
  if (op == "version") return done(Answer::success(json::string(kVersion)));
  if (op == "open") {
    const json::string* url = string_field(args, "url");
    if (!url || !is_external_url(*url)) {
      return done(Answer::failure("不支持的地址: " + (url ? std::string(*url) : std::string())));
    }
    std::string address(*url);
    return ui_.open_url(address, [done, address](bool opened) {
      done(opened ? Answer::success(nullptr) : Answer::failure("无法打开: " + address));
    });
  }
  if (op == "exit") {
    int code = 0;
    if (const json::value* v = args.if_contains("code"); v && v->is_int64()) {
      code = static_cast<int>(v->get_int64());
    }
    done(Answer::success(nullptr));
    return ui_.exit(code);
  }
  if (op == "relaunch") {
    if (!start_new_copy()) {
      return done(Answer::failure("无法重新启动: " + sys::os_error_text(sys::last_error())));
    }
    done(Answer::success(nullptr));
    return ui_.exit(0);
  }
  if (native_dialogs_ && (op == "alert" || op == "confirm")) {
    const json::string* text = string_field(args, "text");
    std::string message = text ? std::string(*text) : std::string();
    if (op == "alert") {
      ui_.alert(std::move(message));
      return done(Answer::success(nullptr));
    }
    return ui_.confirm(std::move(message),
                       [done](bool ok) { done(Answer::success(json::value(ok))); });
  }
  done(Answer::failure("unknown operation: " + op));
}

}  // namespace keldrin::app
