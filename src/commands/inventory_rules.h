// The parts of the installed-software scan that need no system: classification and order.
#pragma once

#include <string_view>
#include <vector>

#include "commands/records.h"

namespace keldrin {

// Updates, drivers and hardware vendors' packages count as system components.
bool is_system_component(std::string_view name);

// Stable: system entries first, then by the bytes of the name (no case folding).
void sort_software(std::vector<SoftwareEntry>& entries);

}  // namespace keldrin
