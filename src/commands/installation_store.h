// The install monitor's saved installations, one folder each below
// %LOCALAPPDATA%\Keldrin\monitor\<id>\:
//   installation.json  the MonitoredInstallation, written last: the installation exists, and is
//                      finished, once this file says so
//   before.json        the snapshot taken when it began
//   after.json         the snapshot taken when it finished
//   changes.json       the InstallationChanges its finishing answered
// Every file is replaced whole (sys::ReplacingFile). An id is taken only in the form
// is_record_id() accepts; any other is refused before a path is made of it.
#pragma once

#include <string>
#include <vector>

#include "commands/app_error.h"
#include "commands/records.h"

namespace keldrin {

enum class SnapshotFile { kBefore, kAfter };

// The record's installation.json, its folder created first.
Result<void> save_installation(const MonitoredInstallation& installation);
Result<void> save_snapshot(const std::string& id, SnapshotFile which,
                           const SystemSnapshot& snapshot);
Result<void> save_changes(const InstallationChanges& changes);

// An installation that is not there (no installation.json) is "未找到监视记录 <id>".
Result<MonitoredInstallation> load_installation(const std::string& id);
Result<SystemSnapshot> load_snapshot(const std::string& id, SnapshotFile which);
// The saved changes of `installation` (as load_installation gave it), which takes the place of
// the one saved with them: undone_at changes after finishing.
Result<InstallationChanges> load_changes(MonitoredInstallation installation);

// Every installation whose record can be read, newest first. A folder that is not named by an
// id, or whose record is missing, unreadable or names another id, is passed over.
std::vector<MonitoredInstallation> list_installations();

// Removes the installation's folder through the deletion gate; one that is not there is
// removed already.
Result<void> remove_installation(const std::string& id);

}  // namespace keldrin
