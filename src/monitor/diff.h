// What an installation added: the entries of the later snapshot that the earlier one lacks.
#pragma once

#include "commands/records.h"

namespace keldrin {

// Exact, case-sensitive comparison. Both lists follow the later snapshot's order.
SnapshotDiff compute_diff(const SystemSnapshot& before, const SystemSnapshot& after);

}  // namespace keldrin
