// The parts of saving a monitored installation that need no system: its name and what of the
// difference is Keldrin's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldrin {

// The display names of the registrations an installation added, as the list shows it: the
// first three distinct non-empty ones joined with "、"; none when there is none.
std::optional<std::string> installation_name(const std::vector<std::string>& display_names);

// Removes `folder` and every path below it from `paths`, compared as Windows compares names.
// Keldrin's own data folder changes while an installation is watched (the saved snapshots lie
// there): listed as added, undoing would delete the saved installations themselves.
void remove_within(std::vector<std::string>& paths, std::string_view folder);

}  // namespace keldrin
