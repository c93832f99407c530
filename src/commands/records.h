// The records that cross the boundary between the page and the back end: plain values. Their
// wire form (field names and order) is in wire.h, apart, so code that only fills or reads
// records needs no JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/string_set.h"

namespace keldrin {

struct SoftwareEntry {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> publisher;
  std::optional<std::string> install_date;
  std::optional<std::string> uninstall_string;
  std::optional<std::string> install_location;
  std::optional<std::string> display_icon;
  bool is_system = false;
  std::string registry_key;
  std::optional<std::uint64_t> size_bytes;
  std::string source;

  friend bool operator==(const SoftwareEntry&, const SoftwareEntry&) = default;
};

// A program uninstalled through Keldrin, kept so that its leftovers can be cleaned afterwards.
struct UninstalledProgram {
  std::string id;  // names the record, for forgetting it
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> publisher;
  std::optional<std::string> install_location;
  std::string registry_key;
  std::string source;
  std::string uninstalled_at;  // ISO 8601, UTC ("2026-12-14T03:05:09Z")

  friend bool operator==(const UninstalledProgram&, const UninstalledProgram&) = default;
};

struct UninstallResult {
  std::string name;
  bool success = false;
  std::string message;
  bool used_silent = false;

  friend bool operator==(const UninstallResult&, const UninstallResult&) = default;
};

struct BatchUninstallRequest {
  std::vector<SoftwareEntry> entries;
  bool force_silent = false;
};

struct BatchUninstallResult {
  std::vector<UninstallResult> results;
  std::uint64_t total = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t failed = 0;
};

enum class LeftoverCategory { kFile, kRegistry, kService, kScheduledTask };

struct LeftoverItem {
  LeftoverCategory category = LeftoverCategory::kFile;
  std::string path;
  std::optional<std::uint64_t> size_bytes;
  std::string description;
  std::string risk;
  // What the scan knows of the item, for the user to judge it; items from elsewhere may lack
  // them. How sure the scan is that it is the program's: "high" (inside the program's install
  // location, or named exactly after it), "medium" (a keyword matched a whole word), "low" (only
  // part of a word).
  std::optional<std::string> confidence;
  // Why it was offered, one sentence each: the keyword and where, the install location, a
  // service's program, a task's program, a shortcut's target.
  std::optional<std::vector<std::string>> reasons;
  // The program is still registered as installed: the item may be its live data.
  std::optional<bool> program_installed;

  friend bool operator==(const LeftoverItem&, const LeftoverItem&) = default;
};

struct LeftoverScanResult {
  std::string software_name;
  std::vector<LeftoverItem> items;
  std::uint64_t total_size = 0;
};

struct DeleteRequest {
  std::vector<LeftoverItem> items;
};

struct DeleteResult {
  std::uint64_t deleted = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> backups;
  std::vector<std::string> errors;
};

struct StartupItem {
  std::string name;
  std::string command;
  std::string source;
  bool enabled = false;
  std::string location;
  // The program the item starts is not there (a fully qualified path that names nothing); absent
  // when the command names no such path (a bare program name, a shortcut to no file).
  std::optional<bool> program_missing;
};

struct ToggleRequest {
  std::string name;
  std::string location;
  bool enabled = false;
};

// Sets of paths and key names. A snapshot of a whole system holds hundreds of thousands of
// paths: StringSet keeps them in a fraction of the memory of a set of strings.
struct SystemSnapshot {
  StringSet files;
  StringSet registry_keys;

  friend bool operator==(const SystemSnapshot&, const SystemSnapshot&) = default;
};

struct SnapshotDiff {
  std::vector<std::string> added_files;
  std::vector<std::string> added_registry;

  friend bool operator==(const SnapshotDiff&, const SnapshotDiff&) = default;
};

// An installation the monitor watched and saved (monitor_begin .. monitor_finish), so that it
// can be undone after Keldrin was restarted. Pending until it is finished.
struct MonitoredInstallation {
  std::string id;  // 16 lowercase hex characters, random; names its folder
  // The display names of the uninstall registrations it added, joined with "、", at most three;
  // none while pending or when it added none.
  std::optional<std::string> name;
  std::string started_at;  // ISO 8601, UTC ("2026-12-14T03:05:09Z")
  std::optional<std::string> finished_at;
  std::optional<std::string> undone_at;  // the last undoing
  std::uint64_t file_count = 0;          // added files that are not folders
  std::uint64_t folder_count = 0;
  std::uint64_t registry_count = 0;  // added keys

  friend bool operator==(const MonitoredInstallation&, const MonitoredInstallation&) = default;
};

// What a finished installation added, as found when it was finished.
struct InstallationChanges {
  MonitoredInstallation installation;
  SnapshotDiff diff;
  std::vector<std::string> folders;   // the entries of diff.added_files that were folders
  std::vector<std::string> registry;  // each added key with its hive: "HKLM\SOFTWARE\X"

  friend bool operator==(const InstallationChanges&, const InstallationChanges&) = default;
};

struct RestoreResult {
  std::uint64_t restored_files = 0;
  std::uint64_t restored_registry = 0;
  std::vector<std::string> errors;

  friend bool operator==(const RestoreResult&, const RestoreResult&) = default;
};

}  // namespace keldrin
