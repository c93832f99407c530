#include "backend/command_table.h"

#include "commands/inventory.h"
#include "monitor/diff.h"
#include "monitor/restore.h"
#include "monitor/snapshot.h"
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
  dispatcher.add_inline("monitor_take_snapshot", {}, &take_snapshot);
  dispatcher.add_inline("monitor_compute_diff", {"before", "after"}, &compute_diff);
  dispatcher.add_inline("monitor_restore", {"diff"}, &restore_diff);
}

}  // namespace keldrin
