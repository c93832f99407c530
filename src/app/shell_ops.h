// The page's host operations: version, open externally, relaunch, exit, and the native message
// boxes behind alert and confirm.
#pragma once

#include "app/bridge.h"
#include "app/shell_ui.h"
#include "keldrin_version.h"

namespace keldrin::app {

inline constexpr const char* kVersion = KELDRIN_VERSION;

class AppShellOps : public ShellOps {
 public:
  // `native_dialogs` is false in browser mode, where the browser shows its own.
  AppShellOps(ShellUi& ui, bool native_dialogs) : ui_(ui), native_dialogs_(native_dialogs) {}
  void run(const std::string& op, const json::object& args, Done done) override;

 private:
  ShellUi& ui_;
  bool native_dialogs_;
};

// Starts a new copy of this program (no arguments, nothing inherited).
bool start_new_copy();

}  // namespace keldrin::app
