// The leftover scan: what an installed program may have left behind, found by its name.
#pragma once

#include "commands/records.h"

namespace keldrin {

// Top-level files and folders of the program and data folders, vendor and uninstall keys,
// services and scheduled tasks whose names contain one of the program's keywords. Never fails:
// whatever cannot be read is left out.
LeftoverScanResult scan_leftovers(const SoftwareEntry& entry);

}  // namespace keldrin
