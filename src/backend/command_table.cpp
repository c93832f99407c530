#include "backend/command_table.h"

#include "commands/icons.h"
#include "commands/inventory.h"
#include "commands/uninstalled.h"
#include "leftovers/orphans.h"
#include "leftovers/removal.h"
#include "leftovers/scanner.h"
#include "monitor/diff.h"
#include "monitor/installations.h"
#include "monitor/restore.h"
#include "monitor/snapshot.h"
#include "startup/startup.h"
#include "uninstall/batch.h"
#include "uninstall/uninstaller.h"
#include "update/updater.h"

namespace keldrin {

// One row per command: its name, its argument keys in decoding order, and its handler.
void register_commands(Dispatcher& dispatcher, const update::UpdateSettings& update_settings) {
  dispatcher.add_inline("scan_software", {}, &scan_software);
  // The list without walking folders, then their sizes in batches: the page draws at once.
  dispatcher.add_inline("list_software", {}, &list_software);
  // Beside the command thread: walking large folders never holds up an uninstall. Each call has
  // a thread of its own and shares nothing with another.
  dispatcher.add_task("measure_sizes", {"locations"}, &measure_sizes);
  dispatcher.add_inline("uninstall_software", {"entry", "forceSilent"}, &uninstall_entry);
  dispatcher.add_inline("batch_uninstall", {"req"}, [](const BatchUninstallRequest& request) {
    return batch_uninstall(request, &uninstall_entry);
  });
  dispatcher.add_inline("scan_leftovers", {"entry"}, &scan_leftovers);
  dispatcher.add_inline("delete_leftovers", {"req"}, &delete_leftovers);
  dispatcher.add_inline("restore_registry_backup", {"path"}, &restore_registry_backup);
  dispatcher.add_inline("list_uninstalled", {}, &list_uninstalled);
  dispatcher.add_inline("forget_uninstalled", {"id"}, &forget_uninstalled);
  dispatcher.add_inline("deep_scan_orphans", {}, &deep_scan_orphans);
  dispatcher.add_inline("get_icon_base64", {"iconPath"}, &get_icon_base64);
  dispatcher.add_inline("get_program_icon", {"iconPath"}, &get_program_icon);
  // Beside the command thread: a check waits for the network, never for an uninstall.
  dispatcher.add_task("vantro_check_update", {}, [update_settings] {
    return update::vantro_check_update_text(update_settings);
  });
  dispatcher.add_inline("scan_startup", {}, &scan_startup);
  dispatcher.add_inline("toggle_startup", {"req"}, &toggle_startup);
  dispatcher.add_inline("monitor_take_snapshot", {}, &take_snapshot);
  dispatcher.add_inline("monitor_compute_diff", {"before", "after"}, &compute_diff);
  dispatcher.add_inline("monitor_restore", {"diff"}, &restore_diff);
  dispatcher.add_inline("monitor_begin", {}, &monitor_begin);
  dispatcher.add_inline("monitor_finish", {"id"}, &monitor_finish);
  dispatcher.add_inline("monitor_installations", {}, &monitor_installations);
  dispatcher.add_inline("monitor_installation", {"id"}, &monitor_installation);
  dispatcher.add_inline("monitor_undo", {"id"}, &monitor_undo);
  dispatcher.add_inline("monitor_forget", {"id"}, &monitor_forget);
}

}  // namespace keldrin
