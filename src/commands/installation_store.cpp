/*
 * Saves and loads the install monitor's records, one folder per id below the monitor folder. Every
 * path is built through installation_folder, which refuses an id that fails is_record_id before
 * any text is joined, so no caller can name a folder outside the monitor. The save and load
 * templates wrap the record-file helpers and turn their errors into AppError text. Listing reads
 * each folder back through load_installation and sorts the results with newer.
 */
#include "commands/installation_store.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>

#include "commands/record_files.h"
#include "commands/saved_records.h"
#include "system/files.h"

namespace keldrin {
namespace {

constexpr std::string_view kRecordFile = "installation.json";
constexpr std::string_view kChangesFile = "changes.json";

// Nothing when the Keldrin data folder cannot be found; every save, load and removal then fails,
// and listing finds nothing.
std::optional<std::string> monitor_folder() {
  const std::optional<std::string> data = keldrin_data_folder();
  if (!data) return std::nullopt;
  return *data + "\\monitor";
}

// The one place where an id becomes part of a path.
Result<std::string> installation_folder(const std::string& id) {
  // The only check on an id: an id holding separators or ".." would otherwise be joined into a
  // path and point outside the monitor folder.
  if (!is_record_id(id)) {
    return unexpected(AppError::other("监视记录编号无效：应为 16 位小写十六进制字符"));
  }
  const std::optional<std::string> folder = monitor_folder();
  if (!folder) {
    return unexpected(AppError::other("无法确定监视记录的保存位置：LOCALAPPDATA 不是完整路径"));
  }
  return *folder + "\\" + id;
}

Result<std::string> file_of(const std::string& id, std::string_view name) {
  auto folder = installation_folder(id);
  if (!folder) return folder;
  return *folder + "\\" + std::string(name);
}

// Any value other than kBefore names after.json.
std::string_view snapshot_name(SnapshotFile which) {
  return which == SnapshotFile::kBefore ? "before.json" : "after.json";
}

template <class T>
Result<void> save(const std::string& id, std::string_view name, const T& record) {
  auto folder = installation_folder(id);
  if (!folder) return unexpected(folder.error());
  // The folder is made on every save, so whichever record is saved first for an id creates it.
  if (auto made = sys::create_directories(*folder); !made) {
    return unexpected(
        AppError::other("保存监视记录失败: " + *folder + ": " + sys::os_error_text(made.error())));
  }
  // The record file is written under the name given; failure text from the writer is kept after
  // the prefix.
  auto written = write_record_file(*folder + "\\" + std::string(name), record);
  if (!written) return unexpected(AppError::other("保存监视记录失败: " + written.error()));
  return {};
}

template <class T>
Result<T> load(const std::string& id, std::string_view name) {
  // An invalid id fails here with installation_folder's error, before any file is opened.
  auto path = file_of(id, name);
  if (!path) return unexpected(path.error());
  auto record = read_record_file<T>(*path);
  if (!record) return unexpected(AppError::other("读取监视记录失败: " + record.error()));
  return std::move(*record);
}

// Newest first. The pending installation is the newest one begun (beginning discards an earlier
// pending one) and finished ones never overlap, so within one second of started_at the pending
// one, then the later finished, comes first.
bool newer(const MonitoredInstallation& a, const MonitoredInstallation& b) {
  // Compared as text: started_at first, then pending (true) over finished, then later finished_at,
  // and last the id, so two records never tie and the order is the same on every listing.
  const auto key = [](const MonitoredInstallation& m) {
    return std::tuple(std::string_view(m.started_at), !m.finished_at.has_value(),
                      m.finished_at ? std::string_view(*m.finished_at) : std::string_view(),
                      std::string_view(m.id));
  };
  // Greater-than gives descending order: of two records with the same started_at, the pending one
  // sorts first.
  return key(a) > key(b);
}

}  // namespace

Result<void> save_installation(const MonitoredInstallation& installation) {
  return save(installation.id, kRecordFile, installation);
}

Result<void> save_snapshot(const std::string& id, SnapshotFile which,
                           const SystemSnapshot& snapshot) {
  return save(id, snapshot_name(which), snapshot);
}

Result<void> save_changes(const InstallationChanges& changes) {
  return save(changes.installation.id, kChangesFile, changes);
}

Result<MonitoredInstallation> load_installation(const std::string& id) {
  auto path = file_of(id, kRecordFile);
  if (!path) return unexpected(path.error());
  // Only a missing file becomes "未找到监视记录"; any other metadata failure falls through to load, which
  // reports the read error instead.
  if (const auto found = sys::metadata(*path); !found && sys::is_not_found(found.error())) {
    return unexpected(AppError::other("未找到监视记录 " + id));
  }
  auto installation = load<MonitoredInstallation>(id, kRecordFile);
  // A record copied into another id's folder is refused instead of being listed or changed under
  // the wrong id.
  if (installation && installation->id != id) {
    return unexpected(
        AppError::other("读取监视记录失败: " + *path + ": 记录的编号是 " + installation->id));
  }
  return installation;
}

Result<SystemSnapshot> load_snapshot(const std::string& id, SnapshotFile which) {
  return load<SystemSnapshot>(id, snapshot_name(which));
}

Result<InstallationChanges> load_changes(MonitoredInstallation installation) {
  auto changes = load<InstallationChanges>(installation.id, kChangesFile);
  // The installation passed in replaces the copy saved with the changes, so fields changed later,
  // such as undone_at, come from installation.json.
  if (changes) changes->installation = std::move(installation);
  return changes;
}

std::vector<MonitoredInstallation> list_installations() {
  std::vector<MonitoredInstallation> out;
  const std::optional<std::string> folder = monitor_folder();
  if (!folder) return out;
  const auto entries = sys::list_directory(*folder);
  if (!entries) return out;
  for (const sys::DirEntry& entry : *entries) {
    // Links and plain files are passed over, as are folders whose names are not valid ids.
    if (!entry.is_directory || entry.is_link || !is_record_id(entry.name)) continue;
    // A record that fails to load is dropped without an error, so one damaged folder does not hide
    // the others.
    if (auto installation = load_installation(entry.name)) {
      out.push_back(std::move(*installation));
    }
  }
  std::sort(out.begin(), out.end(), &newer);
  return out;
}

Result<void> remove_installation(const std::string& id) {
  auto folder = installation_folder(id);
  if (!folder) return unexpected(folder.error());
  auto removed = sys::remove_tree(*folder);
  // Not found counts as success, so removing an id twice, or one never saved, answers success.
  if (!removed && !sys::is_not_found(removed.error().os)) {
    return unexpected(AppError::other("删除监视记录失败: " + *folder + ": " +
                                      removal_reason(removed.error(), *folder)));
  }
  return {};
}

}  // namespace keldrin
