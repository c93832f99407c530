/*
 * Registers the scan, single-uninstall and batch-uninstall commands as inline commands, each with
 * its argument keys listed in the order its handler takes them.
 */
#include "commands/command_table.h"

#include "commands/inventory.h"
#include "uninstall/batch.h"
#include "uninstall/uninstaller.h"

namespace keldrin {

void register_commands(Dispatcher& dispatcher) {
  dispatcher.add_inline("scan_software", {}, &scan_software_command);
  dispatcher.add_inline("uninstall_software", {"entry", "forceSilent"},
                        &uninstall_software_command);
  dispatcher.add_inline("batch_uninstall", {"req"}, &batch_uninstall_command);
}

}  // namespace keldrin
