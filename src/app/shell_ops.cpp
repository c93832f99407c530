#include "app/shell_ops.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "app/open_external.h"
#include "commands/json_decode.h"
#include "system/os_error.h"
#include "update/updater.h"

namespace keldrin::app {
namespace {

// Offers kept for a later install: the page holds one at a time, so a few are plenty, and each
// may carry a manifest of up to 1 MiB.
constexpr std::size_t kMaxOffers = 8;

// What the page's update binding makes its update object from.
json::value describe(std::uint64_t rid, const std::string& current_version,
                     const update::UpdateOffer& offer) {
  const auto optional_text = [](const std::optional<std::string>& text) -> json::value {
    return text ? json::value(json::string(*text)) : json::value(nullptr);
  };
  // The manifest was read as JSON already, so it reads again.
  auto raw = parse_json_text(offer.raw_json);
  return json::object{{"rid", rid},
                      {"currentVersion", current_version},
                      {"version", offer.version},
                      {"date", optional_text(offer.pub_date)},
                      {"body", optional_text(offer.notes)},
                      {"rawJson", raw ? std::move(*raw) : json::value(nullptr)}};
}

// A handle as the page sends it back: a whole number above zero.
std::optional<std::uint64_t> rid_argument(const json::object& args) {
  const json::value* value = args.if_contains("rid");
  std::uint64_t rid = 0;
  if (!value || !decode_into(*value, rid) || rid == 0) return std::nullopt;
  return rid;
}

}  // namespace

struct AppShellOps::UpdateState {
  explicit UpdateState(ShellUi& front_end, update::UpdateSettings update_settings)
      : settings(std::move(update_settings)), ui(&front_end) {}

  const update::UpdateSettings settings;
  std::mutex mutex;
  ShellUi* ui;                                          // null once the shell ops are gone
  std::map<std::uint64_t, update::UpdateOffer> offers;  // by rid, oldest first
  std::uint64_t last_rid = 0;
};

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

AppShellOps::AppShellOps(ShellUi& ui, bool native_dialogs, update::UpdateSettings update_settings)
    : ui_(ui),
      native_dialogs_(native_dialogs),
      update_(std::make_shared<UpdateState>(ui, std::move(update_settings))) {}

AppShellOps::~AppShellOps() {
  std::lock_guard lock(update_->mutex);
  update_->ui = nullptr;
  update_->offers.clear();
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
  if (op == "update_check") return check_update(std::move(done));
  if (op == "update_install") return install_update(args, std::move(done));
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

// The update component waits for the network: never on the window's thread, which would stop
// painting. Each operation gets a thread of its own and answers from there.
void AppShellOps::check_update(Done done) {
  run_detached(
      [state = update_, done] {
        auto offer = update::check_for_update(state->settings);
        if (!offer) return done(Answer::failure(offer.error().message()));
        if (!*offer) return done(Answer::success(nullptr));
        std::uint64_t rid = 0;
        {
          std::lock_guard lock(state->mutex);
          rid = ++state->last_rid;
          state->offers.emplace(rid, **offer);
          if (state->offers.size() > kMaxOffers) state->offers.erase(state->offers.begin());
        }
        done(Answer::success(describe(rid, state->settings.current_version, **offer)));
      },
      done);
}

void AppShellOps::install_update(const json::object& args, Done done) {
  const std::optional<std::uint64_t> rid = rid_argument(args);
  if (!rid) return done(Answer::failure("更新句柄无效: 应为正整数"));
  std::optional<update::UpdateOffer> offer;
  {
    // Taken out while it installs, so the same update never installs twice at once.
    std::lock_guard lock(update_->mutex);
    if (auto it = update_->offers.find(*rid); it != update_->offers.end()) {
      offer = std::move(it->second);
      update_->offers.erase(it);
    }
  }
  if (!offer) {
    return done(Answer::failure("找不到更新 " + std::to_string(*rid) + "，请重新检查更新"));
  }
  run_detached(
      [state = update_, done, rid = *rid, offer = std::move(*offer)] {
        auto started = update::download_and_install(state->settings, offer);
        std::lock_guard lock(state->mutex);
        if (!started) {
          // Kept for another try: a download can fail for a moment.
          if (state->ui) state->offers.emplace(rid, offer);
          return done(Answer::failure(started.error().message()));
        }
        // The installer replaces the program, which ends now. The answer goes first, so that
        // browser mode still delivers it; the window closes before its page can act on it.
        done(Answer::success(nullptr));
        if (state->ui) state->ui->exit(started->exit_code);
      },
      done);
}

}  // namespace keldrin::app
