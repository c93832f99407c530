// Uninstall registrations whose install folder is gone.
#pragma once

#include <vector>

#include "commands/records.h"

namespace keldrin {

// The uninstall registrations (the machine's in both registry views, the user's) whose
// "InstallLocation" text names nothing that exists, as registry items delete_leftovers can back
// up and remove, with the location as their reason. Never fails.
std::vector<LeftoverItem> deep_scan_orphans();

}  // namespace keldrin
