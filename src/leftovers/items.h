// How leftover items are written and read back (pure logic, tested natively): their paths,
// descriptions and risk grades, the failure messages of their removal, and the names of the
// registry backups.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/records.h"

namespace keldrin {

// A folder or file larger than this is graded "medium"; 10 MiB or less is "low".
inline constexpr std::uint64_t kLowRiskLimitBytes = 10'485'760;

// An item with these fields and nothing more known of it (no confidence, no reasons).
LeftoverItem make_leftover_item(LeftoverCategory category, std::string path,
                                std::optional<std::uint64_t> size = std::nullopt,
                                std::string description = {}, std::string risk = "low");

LeftoverItem file_item(std::string path, std::string_view name, std::optional<std::uint64_t> size);
// `label` is "HKLM" or "HKCU"; the key is `branch`\`subkey`.
LeftoverItem registry_item(std::string_view label, std::string_view branch,
                           std::string_view subkey);
LeftoverItem service_item(std::string_view service_name);
LeftoverItem scheduled_task_item(std::string_view task_path);
// An uninstall registration whose install folder is gone: `label` is "HKLM" or "HKCU",
// `uninstall_key` the uninstall key below that hive.
LeftoverItem orphan_item(std::string_view label, std::string_view uninstall_key,
                         std::string_view subkey);

LeftoverScanResult scan_result(std::string software_name, std::vector<LeftoverItem> items);

// A registry item's path split at its first backslash into a hive label ("HKLM" or "HKCU",
// exactly) and the key below the hive; nothing for any other form.
struct RegistryItemPath {
  bool local_machine = false;
  std::string_view key;
};
std::optional<RegistryItemPath> parse_registry_item_path(std::string_view path);

// The key name `reg export` is given: HKEY_LOCAL_MACHINE\<key> for the machine, the item's own
// path (HKCU\<key>) for the user.
std::string reg_key_name(std::string_view item_path, const RegistryItemPath& parsed);

// The service name of a service item: the text after its last backslash; nothing without one.
std::optional<std::string_view> service_name_of(std::string_view path);

// "<category message prefix> <path>: <reason>", the one message per failed item.
std::string removal_failure(LeftoverCategory category, std::string_view path,
                            std::string_view reason);

// 16 random bytes as a version-4 UUID in its 36-character lower-case hyphenated form.
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

// "<temp folder>\keldrin_backup_<uuid>.reg", the pattern callers look for; the temp folder as the
// system reports it already ends in a backslash, so the name has two in a row.
std::string backup_file_path(std::string_view temp_folder, std::array<std::uint8_t, 16> random);

// Whether `file_name` is a backup's name: "keldrin_backup_", a UUID's 36 characters, ".reg".
bool is_backup_file_name(std::string_view file_name);

}  // namespace keldrin
