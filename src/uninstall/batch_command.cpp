/*
 * Binds the batch loop to uninstall_entry, so each entry goes through the real uninstaller.
 */
#include "uninstall/batch.h"
#include "uninstall/uninstaller.h"

namespace keldrin {

Result<BatchUninstallResult> batch_uninstall_command(BatchUninstallRequest request) {
  return batch_uninstall(request, &uninstall_entry);
}

}  // namespace keldrin
