// Monitored installations saved on disk: begun with a snapshot, finished with another and their
// difference, listed, undone and forgotten by id, after Keldrin was restarted too. The
// stateless commands (monitor_take_snapshot, monitor_compute_diff, monitor_restore) stay beside
// them; these use the same snapshot, difference and undoing.
#pragma once

#include <string>
#include <vector>

#include "commands/app_error.h"
#include "commands/records.h"

namespace keldrin {

// Takes and saves the snapshot before an installation. An earlier installation still pending is
// discarded once the new one is saved: at most one is pending.
Result<MonitoredInstallation> monitor_begin();

// Takes the snapshot after the installation, compares it with the saved one and saves both with
// the changes. An unknown or finished id changes nothing.
Result<InstallationChanges> monitor_finish(const std::string& id);

// Newest first, a pending one included; records that cannot be read are passed over.
std::vector<MonitoredInstallation> monitor_installations();

// The saved changes of a finished installation.
Result<InstallationChanges> monitor_installation(const std::string& id);

// Deletes what the installation added, as monitor_restore does, and records when. Can be
// repeated; what is gone already is passed over.
Result<RestoreResult> monitor_undo(const std::string& id);

// Removes everything saved of the installation; one that is not there is gone already.
Result<void> monitor_forget(const std::string& id);

}  // namespace keldrin
