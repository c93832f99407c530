// Uninstall registrations whose install folder is gone.
#pragma once

#include <vector>

#include "commands/records.h"

namespace keldrin {

// The machine-wide uninstall registrations (64-bit view only) whose "InstallLocation" text names
// nothing that exists, as registry items delete_leftovers can back up and remove. Never fails.
std::vector<LeftoverItem> deep_scan_orphans();

}  // namespace keldrin
