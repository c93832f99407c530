// What an installation added: the entries of the later snapshot that the earlier one lacks.
#pragma once

#include "commands/records.h"

namespace keldrin {

// Paths and key names are compared as Windows compares them: an entry whose case alone changed is
// not added. Both lists follow the later snapshot's order.
SnapshotDiff compute_diff(const SystemSnapshot& before, const SystemSnapshot& after);

}  // namespace keldrin
