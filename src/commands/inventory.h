// The installed-software scan: the uninstall registrations of Windows as SoftwareEntry records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/inventory_rules.h"
#include "commands/records.h"
#include "system/registry.h"

namespace keldrin {

// Whether a scan walks each install folder for `size_bytes` or leaves it null. Walking is most
// of a scan's time: the list comes first without it, and the sizes follow (measure_sizes).
enum class FolderSizes { kMeasure, kLeaveNull };

// Never fails: a source that cannot be read contributes nothing.
std::vector<SoftwareEntry> scan_software();
// The entries of scan_software, in its order, with `size_bytes` null: no folder is walked.
std::vector<SoftwareEntry> list_software();

// Entries of one uninstall key in enumeration order; registrations of programs already in `seen`
// are dropped and the accepted ones are added to it.
std::vector<SoftwareEntry> scan_uninstall_key(sys::Hive hive, std::string_view key_path,
                                              std::string_view source, SeenPrograms& seen,
                                              FolderSizes sizes);

// For each install location, in order, the `size_bytes` scan_software gives an entry with it
// (dir_size). A location that is not fully qualified, or that holds a NUL, is 0 with nothing
// opened: the system would resolve it against Keldrin's current folder or cut it short, and walk
// a folder that no registration named. A refusal of the whole call would cost the other
// locations of the page's batch their sizes for one registration's odd text.
std::vector<std::uint64_t> measure_sizes(const std::vector<std::string>& locations);

// A file's own length, or the bytes of the regular files below a folder (links below it neither
// followed nor counted); nothing when `path` cannot be examined at all.
std::optional<std::uint64_t> tree_size(std::string_view path);
// The same with 0 for what cannot be examined.
std::uint64_t dir_size(std::string_view path);

}  // namespace keldrin
