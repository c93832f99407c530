// The programs that start with Windows: listing them, and switching them off and on again.
#pragma once

#include <vector>

#include "commands/app_error.h"
#include "commands/records.h"

namespace keldrin {

// The values of the three Run keys (each key's switched-off values right after its own), the
// shortcuts of the user's Startup folder (then the switched-off ones) and the services that
// start automatically. Reads only; what cannot be read is left out. Items that Windows' own
// startup settings switched off, and those in the `Disabled` places, have `enabled` false.
std::vector<StartupItem> scan_startup();

// Switches one item off (`enabled` false) or on. A Run value moves, name, type and bytes
// unchanged, into the `Disabled` subkey of its Run key and back; a shortcut into the `Disabled`
// folder beside it and back. Each is written in its new place before it leaves the old one.
// Switching on also clears the mark of Windows' settings; switching off leaves it alone. A
// request that cannot be carried out (unknown place, a service, an item missing or already in
// the state asked for, a failing system call) fails with "禁用启动项失败: " or
// "启用启动项失败: " and the reason, and leaves everything as it was.
Result<void> toggle_startup(const ToggleRequest& request);

}  // namespace keldrin
