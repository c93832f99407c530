// Removing the leftovers a user chose: files and folders, registry keys after a backup,
// service keys, scheduled tasks.
#pragma once

#include <string>

#include "commands/app_error.h"
#include "commands/records.h"

namespace keldrin {

// Handles the items one by one, in order; an item that is already gone is skipped, one that
// cannot be removed (or that the guards refuse) counts as failed with a message. Never fails as
// a whole.
DeleteResult delete_leftovers(const DeleteRequest& request);

// Imports a registry backup that a deletion wrote, bringing its keys back as they were. Only a
// backup of Keldrin's own is imported: a file in the temporary folder named as backups are
// ("keldrin_backup_<uuid>.reg"); any other .reg file could write anything into the registry.
Result<void> restore_registry_backup(const std::string& path);

}  // namespace keldrin
