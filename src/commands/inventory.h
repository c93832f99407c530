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

// Never fails: a source that cannot be read contributes nothing.
std::vector<SoftwareEntry> scan_software();

// Entries of one uninstall key in enumeration order; registrations of programs already in `seen`
// are dropped and the accepted ones are added to it.
std::vector<SoftwareEntry> scan_uninstall_key(sys::Hive hive, std::string_view key_path,
                                              std::string_view source, SeenPrograms& seen);

// A file's own length, or the bytes of the regular files below a folder (links below it neither
// followed nor counted); nothing when `path` cannot be examined at all.
std::optional<std::uint64_t> tree_size(std::string_view path);
// The same with 0 for what cannot be examined.
std::uint64_t dir_size(std::string_view path);

}  // namespace keldrin
