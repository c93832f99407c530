/*
 * Reads the Windows uninstall registrations into SoftwareEntry records and measures install
 * folders. scan_sources walks each uninstall source in kUninstallSources order through
 * scan_uninstall_key, sharing one SeenPrograms, so a program registered in an earlier source keeps
 * that registration and later duplicates are dropped. The merged list is then sorted. Folder sizes
 * come from tree_size, measured during the scan or afterwards through measure_sizes.
 */
#include "commands/inventory.h"

#include "commands/inventory_rules.h"
#include "commands/uninstall_keys.h"
#include "system/files.h"
#include "system/protected_paths.h"

namespace keldrin {
// A root that cannot be examined gives nothing; a file gives its own length without any walk.
std::optional<std::uint64_t> tree_size(std::string_view path) {
  auto root = sys::metadata(path);
  if (!root) return std::nullopt;
  if (!root->is_directory) return root->length;
  std::uint64_t total = 0;
  // Links are skipped, so neither what a link points to nor the link's own length is added.
  sys::walk_tree(path, sys::LinkPolicy::kSkip, [&](const sys::WalkEntry& entry) {
    if (!entry.is_directory && !entry.is_link) total += entry.length;
  });
  return total;
}

std::uint64_t dir_size(std::string_view path) {
  return tree_size(path).value_or(0);
}

std::vector<std::uint64_t> measure_sizes(const std::vector<std::string>& locations) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(locations.size());
  for (const std::string& location : locations) {
    // Anything else would be resolved against the current folder, or cut short at the NUL.
    const bool measurable =
        sys::is_fully_qualified(location) && location.find('\0') == std::string::npos;
    sizes.push_back(measurable ? dir_size(location) : 0);
  }
  return sizes;
}

std::vector<SoftwareEntry> scan_uninstall_key(sys::Hive hive, std::string_view key_path,
                                              std::string_view source, SeenPrograms& seen,
                                              FolderSizes sizes) {
  std::vector<SoftwareEntry> entries;
  auto uninstall = sys::RegistryKey::open(hive, key_path);
  // A source key that cannot be opened gives no entries.
  if (!uninstall) return entries;
  // All names first: processing may take long (folder sizes) and must not disturb enumeration.
  const std::vector<std::string> names = uninstall->subkey_names();
  for (const std::string& name : names) {
    std::string path = std::string(key_path) + "\\" + name;
    auto key = sys::RegistryKey::open(hive, path);
    if (!key) continue;
    std::optional<std::string> display_name = key->read_text("DisplayName");
    // Checked before seen is asked, so a registration without a display name is never remembered
    // and cannot hide a later one.
    if (!display_name || display_name->empty()) continue;
    std::optional<std::string> install_location = key->read_text("InstallLocation");
    // The duplicate test comes before the other values are read, so a dropped registration costs
    // only two reads.
    if (!seen.first(*display_name, install_location)) continue;

    SoftwareEntry entry;
    entry.name = std::move(*display_name);
    entry.version = key->read_text("DisplayVersion");
    entry.publisher = key->read_text("Publisher");
    entry.install_date = key->read_text("InstallDate");
    entry.uninstall_string = key->read_text("UninstallString");
    entry.install_location = std::move(install_location);
    entry.display_icon = key->read_text("DisplayIcon");
    // dir_size is 0 for a path that cannot be read, so a vanished folder counts 0, not null.
    if (entry.install_location && sizes == FolderSizes::kMeasure) {
      entry.size_bytes = dir_size(*entry.install_location);
    }
    entry.is_system = is_system_component(entry.name);
    // The full key path of this registration, the hive not included.
    entry.registry_key = std::move(path);
    entry.source = std::string(source);
    entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

std::vector<SoftwareEntry> scan_sources(FolderSizes sizes) {
  SeenPrograms seen;
  std::vector<SoftwareEntry> entries;
  // The source order decides which of two matching registrations is kept, because the first one
  // seen wins.
  for (const UninstallSource& source : kUninstallSources) {
    std::vector<SoftwareEntry> found =
        scan_uninstall_key(source.hive, source.path, source.tag, seen, sizes);
    entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
  }
  // Sorting follows the merge, so the result does not depend on which source an entry came from.
  sort_software(entries);
  return entries;
}

}  // namespace

std::vector<SoftwareEntry> scan_software() {
  return scan_sources(FolderSizes::kMeasure);
}

std::vector<SoftwareEntry> list_software() {
  return scan_sources(FolderSizes::kLeaveNull);
}

}  // namespace keldrin
