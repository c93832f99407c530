// The wire form of every record: field names in the order of the keys in the written JSON, and
// the texts of LeftoverCategory.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "commands/json_record.h"
#include "commands/records.h"

namespace keldrin {

// Each specialization pairs JSON keys with member pointers. write_json for a record applies its
// field lambda to every tuple element in turn, so keys come out in exactly this order,
// comma-separated. An optional member with no value is written as null, never left out.
template <>
struct RecordTraits<SoftwareEntry> {
  static constexpr std::string_view name = "SoftwareEntry";
  // Example: an entry with name x, source HKCU and nothing else set still writes all eleven keys,
  // among them "version":null through "display_icon":null, "is_system":false, "registry_key":""
  // and "size_bytes":null.
  static constexpr auto fields = std::tuple{
      field("name", &SoftwareEntry::name),
      field("version", &SoftwareEntry::version),
      field("publisher", &SoftwareEntry::publisher),
      field("install_date", &SoftwareEntry::install_date),
      field("uninstall_string", &SoftwareEntry::uninstall_string),
      field("install_location", &SoftwareEntry::install_location),
      field("display_icon", &SoftwareEntry::display_icon),
      field("is_system", &SoftwareEntry::is_system),
      field("registry_key", &SoftwareEntry::registry_key),
      field("size_bytes", &SoftwareEntry::size_bytes),
      field("source", &SoftwareEntry::source),
  };
};

template <>
struct RecordTraits<UninstalledProgram> {
  static constexpr std::string_view name = "UninstalledProgram";
  // These keys are the text of uninstalled.json, written by write_record_file and read back
  // through read_record_file. Changing a key or the order changes the saved files as well as what
  // the page receives.
  static constexpr auto fields = std::tuple{
      field("id", &UninstalledProgram::id),
      field("name", &UninstalledProgram::name),
      field("version", &UninstalledProgram::version),
      field("publisher", &UninstalledProgram::publisher),
      field("install_location", &UninstalledProgram::install_location),
      field("registry_key", &UninstalledProgram::registry_key),
      field("source", &UninstalledProgram::source),
      field("uninstalled_at", &UninstalledProgram::uninstalled_at),
  };
};

template <>
struct RecordTraits<UninstallResult> {
  static constexpr std::string_view name = "UninstallResult";
  // A successful result named a with an empty message writes
  // {"name":"a","success":true,"message":"","used_silent":false}.
  static constexpr auto fields = std::tuple{
      field("name", &UninstallResult::name),
      field("success", &UninstallResult::success),
      field("message", &UninstallResult::message),
      field("used_silent", &UninstallResult::used_silent),
  };
};

template <>
struct RecordTraits<BatchUninstallRequest> {
  static constexpr std::string_view name = "BatchUninstallRequest";
  // entries is written as a JSON array, each element a SoftwareEntry object with its keys in the
  // order above.
  static constexpr auto fields = std::tuple{
      field("entries", &BatchUninstallRequest::entries),
      field("force_silent", &BatchUninstallRequest::force_silent),
  };
};

template <>
struct RecordTraits<BatchUninstallResult> {
  static constexpr std::string_view name = "BatchUninstallResult";
  // The three counts are uint64 values, written by to_chars as bare decimal digits, never quoted.
  static constexpr auto fields = std::tuple{
      field("results", &BatchUninstallResult::results),
      field("total", &BatchUninstallResult::total),
      field("succeeded", &BatchUninstallResult::succeeded),
      field("failed", &BatchUninstallResult::failed),
  };
};

template <>
struct EnumTraits<LeftoverCategory> {
  // write_json for an enum searches this array in order and writes the matching text as a JSON
  // string. A LeftoverCategory value missing from it is written as null, so each enumerator needs
  // its text here.
  static constexpr std::array<std::pair<LeftoverCategory, std::string_view>, 4> values{{
      {LeftoverCategory::kFile, "file"},
      {LeftoverCategory::kRegistry, "registry"},
      {LeftoverCategory::kService, "service"},
      {LeftoverCategory::kScheduledTask, "scheduled_task"},
  }};
};

template <>
struct RecordTraits<LeftoverItem> {
  static constexpr std::string_view name = "LeftoverItem";
  // The last three keys are optional members. FoundItems::take sets all three on the items it
  // returns, while an item built otherwise writes them as null.
  static constexpr auto fields = std::tuple{
      field("category", &LeftoverItem::category),
      field("path", &LeftoverItem::path),
      field("size_bytes", &LeftoverItem::size_bytes),
      field("description", &LeftoverItem::description),
      field("risk", &LeftoverItem::risk),
      field("confidence", &LeftoverItem::confidence),
      field("reasons", &LeftoverItem::reasons),
      field("program_installed", &LeftoverItem::program_installed),
  };
};

template <>
struct RecordTraits<LeftoverScanResult> {
  static constexpr std::string_view name = "LeftoverScanResult";
  // items is an array of LeftoverItem objects, each with its category written as text.
  static constexpr auto fields = std::tuple{
      field("software_name", &LeftoverScanResult::software_name),
      field("items", &LeftoverScanResult::items),
      field("total_size", &LeftoverScanResult::total_size),
  };
};

template <>
struct RecordTraits<DeleteRequest> {
  static constexpr std::string_view name = "DeleteRequest";
  // Its one key gives {"items":[...]}, each element in the LeftoverItem form above.
  static constexpr auto fields = std::tuple{
      field("items", &DeleteRequest::items),
  };
};

template <>
struct RecordTraits<DeleteResult> {
  static constexpr std::string_view name = "DeleteResult";
  // backups and errors are arrays of JSON strings escaped by JsonWriter::string, and an empty
  // vector is written as [].
  static constexpr auto fields = std::tuple{
      field("deleted", &DeleteResult::deleted),
      field("failed", &DeleteResult::failed),
      field("backups", &DeleteResult::backups),
      field("errors", &DeleteResult::errors),
  };
};

template <>
struct RecordTraits<StartupItem> {
  static constexpr std::string_view name = "StartupItem";
  // program_missing with no value still writes its key, as "program_missing":null.
  static constexpr auto fields = std::tuple{
      field("name", &StartupItem::name),
      field("command", &StartupItem::command),
      field("source", &StartupItem::source),
      field("enabled", &StartupItem::enabled),
      field("location", &StartupItem::location),
      field("program_missing", &StartupItem::program_missing),
  };
};

template <>
struct RecordTraits<ToggleRequest> {
  static constexpr std::string_view name = "ToggleRequest";
  static constexpr auto fields = std::tuple{
      field("name", &ToggleRequest::name),
      field("location", &ToggleRequest::location),
      field("enabled", &ToggleRequest::enabled),
  };
};

template <>
struct RecordTraits<SystemSnapshot> {
  static constexpr std::string_view name = "SystemSnapshot";
  static constexpr auto fields = std::tuple{
      field("files", &SystemSnapshot::files),
      field("registry_keys", &SystemSnapshot::registry_keys),
  };
};

template <>
struct RecordTraits<SnapshotDiff> {
  static constexpr std::string_view name = "SnapshotDiff";
  // Both members are plain vectors of strings, so both keys hold arrays of JSON strings.
  static constexpr auto fields = std::tuple{
      field("added_files", &SnapshotDiff::added_files),
      field("added_registry", &SnapshotDiff::added_registry),
  };
};

template <>
struct RecordTraits<RestoreResult> {
  static constexpr std::string_view name = "RestoreResult";
  static constexpr auto fields = std::tuple{
      field("restored_files", &RestoreResult::restored_files),
      field("restored_registry", &RestoreResult::restored_registry),
      field("errors", &RestoreResult::errors),
  };
};

template <>
struct RecordTraits<MonitoredInstallation> {
  static constexpr std::string_view name = "MonitoredInstallation";
  // started_at is always a string, while name, finished_at and undone_at are optional and written
  // as null until set. The three counts are bare numbers.
  static constexpr auto fields = std::tuple{
      field("id", &MonitoredInstallation::id),
      field("name", &MonitoredInstallation::name),
      field("started_at", &MonitoredInstallation::started_at),
      field("finished_at", &MonitoredInstallation::finished_at),
      field("undone_at", &MonitoredInstallation::undone_at),
      field("file_count", &MonitoredInstallation::file_count),
      field("folder_count", &MonitoredInstallation::folder_count),
      field("registry_count", &MonitoredInstallation::registry_count),
  };
};

template <>
struct RecordTraits<InstallationChanges> {
  static constexpr std::string_view name = "InstallationChanges";
  // installation and diff are records themselves, written as nested objects through their own
  // specializations above. folders and registry are arrays of strings.
  static constexpr auto fields = std::tuple{
      field("installation", &InstallationChanges::installation),
      field("diff", &InstallationChanges::diff),
      field("folders", &InstallationChanges::folders),
      field("registry", &InstallationChanges::registry),
  };
};

}  // namespace keldrin
