// Removing one installed program: through its own uninstaller, or by force when it has none.
#pragma once

#include "commands/app_error.h"
#include "commands/records.h"

namespace keldrin {

// Runs the entry's uninstaller and waits for it (silently first when asked and the switches are
// known), or, without an uninstall command, deletes the install folder and the registration. An
// uninstaller that ended succeeded only when the program's registration is gone; then the
// program is remembered among the uninstalled ones (commands/uninstalled.h).
// Fails only when the registration or the folder may not be touched: "未知注册表 hive" for a
// source other than HKLM, HKLM-WOW64 and HKCU, ProtectedComponent for a critical folder or a key
// outside the uninstall registrations. Nothing is deleted in those cases.
Result<UninstallResult> uninstall_entry(const SoftwareEntry& entry, bool force_silent);

}  // namespace keldrin
