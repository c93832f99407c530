// The parts of the installed-software scan that need no system: classification and order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/records.h"

namespace keldrin {

// Updates, drivers and hardware vendors' packages count as system components.
bool is_system_component(std::string_view name);

// Stable: system entries first, then by the bytes of the name (no case folding).
void sort_software(std::vector<SoftwareEntry>& entries);

// The registrations one scan has listed, to list each program once: a name registered again is
// the same program (in both registry views, for the user and the machine), unless both
// registrations name install locations and those differ (a 64-bit and a 32-bit copy in folders
// of their own, each uninstalled on its own).
class SeenPrograms {
 public:
  // True, and remembered, when no listed registration is the same program.
  bool first(std::string_view name, std::optional<std::string_view> install_location);

 private:
  // By name: the install locations listed, compared as Windows compares paths; "" for none.
  std::map<std::string, std::vector<std::string>, std::less<>> seen_;
};

}  // namespace keldrin
