// The state an installation is measured against: every file and folder below the program and
// data folders, by canonical path, and the keys directly below SOFTWARE and the uninstall key of
// both hives.
#pragma once

#include "commands/records.h"

namespace keldrin {

// Never fails: what cannot be read is left out.
SystemSnapshot take_snapshot();

}  // namespace keldrin
