// Undoing an installation: deleting what a difference of two snapshots says it added.
#pragma once

#include "commands/records.h"

namespace keldrin {

// Files first, then keys, each in list order; a failure is described in `errors` and never
// stops the rest.
RestoreResult restore_diff(const SnapshotDiff& diff);

}  // namespace keldrin
