// The page's host operations: version, open externally, relaunch, exit, the native message boxes
// behind alert and confirm, and the self-update (check, then download and install).
#pragma once

#include <memory>

#include "app/bridge.h"
#include "app/shell_ui.h"
#include "keldrin_version.h"
#include "update/settings.h"

namespace keldrin::app {

// The program's version, as the page shows it and the update check compares it (both from
// project(VERSION)).
inline constexpr const char* kVersion = KELDRIN_VERSION;

class AppShellOps : public ShellOps {
 public:
  // `native_dialogs` is false in browser mode, where the browser shows its own. The update
  // operations ask with `update_settings` (update::build_settings() in the program).
  AppShellOps(ShellUi& ui, bool native_dialogs, update::UpdateSettings update_settings);
  // Update work still under way can no longer reach the front end; its offers are freed.
  ~AppShellOps() override;
  AppShellOps(const AppShellOps&) = delete;
  AppShellOps& operator=(const AppShellOps&) = delete;

  void run(const std::string& op, const json::object& args, Done done) override;

 private:
  struct UpdateState;
  void check_update(Done done);
  void install_update(const json::object& args, Done done);

  ShellUi& ui_;
  bool native_dialogs_;
  // Shared with the update work, which runs on threads of its own and may outlive this object.
  std::shared_ptr<UpdateState> update_;
};

// Starts a new copy of this program (no arguments, nothing inherited).
bool start_new_copy();

}  // namespace keldrin::app
