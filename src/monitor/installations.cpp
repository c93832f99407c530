#include "monitor/installations.h"

#include <optional>
#include <string_view>
#include <utility>

#include "commands/installation_store.h"
#include "commands/saved_records.h"
#include "monitor/diff.h"
#include "monitor/installation_rules.h"
#include "monitor/restore.h"
#include "monitor/snapshot.h"
#include "system/files.h"
#include "system/key_paths.h"
#include "system/registry.h"

namespace keldrin {
namespace {

constexpr std::pair<sys::Hive, std::string_view> kHives[] = {
    {sys::Hive::kLocalMachine, "HKLM\\"},
    {sys::Hive::kCurrentUser, "HKCU\\"},
};

// The display names of the uninstall registrations among the added keys, in their order, each
// read from the machine's registration or else the user's.
std::vector<std::string> added_display_names(const std::vector<std::string>& keys) {
  std::vector<std::string> names;
  for (const std::string& key : keys) {
    if (!key.starts_with(sys::kUninstallKeyPath) || key.size() <= sys::kUninstallKeyPath.size() ||
        key[sys::kUninstallKeyPath.size()] != '\\') {
      continue;
    }
    for (const auto& [hive, prefix] : kHives) {
      auto registration = sys::RegistryKey::open(hive, key);
      if (!registration) continue;
      if (auto name = registration->read_text("DisplayName")) {
        names.push_back(std::move(*name));
        break;
      }
    }
  }
  return names;
}

// The difference as the list shows it, read from the system now: which added files are folders,
// in which hives each added key is.
InstallationChanges describe(MonitoredInstallation installation, SnapshotDiff diff) {
  InstallationChanges changes;
  for (const std::string& path : diff.added_files) {
    if (const auto found = sys::metadata(path); found && found->is_directory) {
      changes.folders.push_back(path);
    }
  }
  for (const std::string& key : diff.added_registry) {
    for (const auto& [hive, prefix] : kHives) {
      if (sys::RegistryKey::open(hive, key)) changes.registry.push_back(std::string(prefix) + key);
    }
  }
  installation.name = installation_name(added_display_names(diff.added_registry));
  installation.folder_count = changes.folders.size();
  installation.file_count = diff.added_files.size() - changes.folders.size();
  installation.registry_count = diff.added_registry.size();
  changes.installation = std::move(installation);
  changes.diff = std::move(diff);
  return changes;
}

// Keldrin's data folder as the snapshots name it: by its canonical path.
std::optional<std::string> snapshot_name_of_data_folder() {
  const std::optional<std::string> folder = keldrin_data_folder();
  if (!folder) return std::nullopt;
  auto canonical = sys::canonical_path(*folder);
  return canonical ? std::move(*canonical) : "\\\\?\\" + *folder;
}

Result<MonitoredInstallation> finished_installation(const std::string& id) {
  auto installation = load_installation(id);
  if (installation && !installation->finished_at) {
    return unexpected(AppError::other("监视记录 " + id + " 尚未完成"));
  }
  return installation;
}

}  // namespace

Result<MonitoredInstallation> monitor_begin() {
  MonitoredInstallation installation;
  installation.started_at = utc_now();
  const SystemSnapshot before = take_snapshot();
  auto id = new_record_id();
  if (!id) {
    return unexpected(AppError::other("无法生成监视记录编号: " + sys::os_error_text(id.error())));
  }
  installation.id = std::move(*id);
  // The record goes last: until it is there, the installation does not exist.
  auto saved = save_snapshot(installation.id, SnapshotFile::kBefore, before);
  if (saved) saved = save_installation(installation);
  if (!saved) {
    (void)remove_installation(installation.id);
    return unexpected(saved.error());
  }
  for (const MonitoredInstallation& other : list_installations()) {
    if (!other.finished_at && other.id != installation.id) {
      (void)remove_installation(other.id);
    }
  }
  return installation;
}

Result<InstallationChanges> monitor_finish(const std::string& id) {
  auto installation = load_installation(id);
  if (!installation) return unexpected(installation.error());
  if (installation->finished_at) {
    return unexpected(AppError::other("监视记录 " + id + " 已完成，不能再次完成"));
  }
  auto before = load_snapshot(id, SnapshotFile::kBefore);
  if (!before) return unexpected(before.error());
  const SystemSnapshot after = take_snapshot();
  SnapshotDiff diff = compute_diff(*before, after);
  if (const auto own = snapshot_name_of_data_folder()) remove_within(diff.added_files, *own);
  installation->finished_at = utc_now();
  InstallationChanges changes = describe(std::move(*installation), std::move(diff));
  // The record goes last: should anything before it fail, the installation is still pending and
  // can be finished again.
  auto saved = save_snapshot(id, SnapshotFile::kAfter, after);
  if (saved) saved = save_changes(changes);
  if (saved) saved = save_installation(changes.installation);
  if (!saved) return unexpected(saved.error());
  return changes;
}

std::vector<MonitoredInstallation> monitor_installations() {
  return list_installations();
}

Result<InstallationChanges> monitor_installation(const std::string& id) {
  auto installation = finished_installation(id);
  if (!installation) return unexpected(installation.error());
  return load_changes(std::move(*installation));
}

Result<RestoreResult> monitor_undo(const std::string& id) {
  auto changes = monitor_installation(id);
  if (!changes) return unexpected(changes.error());
  RestoreResult result = restore_diff(changes->diff);
  changes->installation.undone_at = utc_now();
  // The deletions stand whether or not the time is saved; the answer says what happened to both.
  if (auto saved = save_installation(changes->installation); !saved) {
    result.errors.push_back(saved.error().message());
  }
  return result;
}

Result<void> monitor_forget(const std::string& id) {
  return remove_installation(id);
}

}  // namespace keldrin
