// Removing the leftovers a user chose: files and folders, registry keys after a backup,
// service keys, scheduled tasks.
#pragma once

#include "commands/records.h"

namespace keldrin {

// Handles the items one by one, in order; an item that is already gone is skipped, one that
// cannot be removed (or that the guards refuse) counts as failed with a message. Never fails as
// a whole.
DeleteResult delete_leftovers(const DeleteRequest& request);

}  // namespace keldrin
