#include "commands/command_table.h"

#include "commands/inventory.h"

namespace keldrin {

void register_commands(Dispatcher& dispatcher) {
  dispatcher.add_inline("scan_software", {}, &scan_software_command);
}

}  // namespace keldrin
