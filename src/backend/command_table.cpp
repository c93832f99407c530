#include "backend/command_table.h"

#include "commands/inventory.h"
#include "startup/startup.h"
#include "uninstall/batch.h"
#include "uninstall/uninstaller.h"

namespace keldrin {

// One row per command: its name, its argument keys in decoding order, and its handler.
void register_commands(Dispatcher& dispatcher) {
  dispatcher.add_inline("scan_software", {}, &scan_software);
  dispatcher.add_inline("uninstall_software", {"entry", "forceSilent"}, &uninstall_entry);
  dispatcher.add_inline("batch_uninstall", {"req"}, [](const BatchUninstallRequest& request) {
    return batch_uninstall(request, &uninstall_entry);
  });
  dispatcher.add_inline("scan_startup", {}, &scan_startup);
  dispatcher.add_inline("toggle_startup", {"req"}, &toggle_startup);
}

}  // namespace keldrin
