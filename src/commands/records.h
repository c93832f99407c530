// The records that cross the boundary between the page and the back end, with their wire form.
// Field order in each RecordTraits is the order of the keys in the written JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "commands/app_error.h"
#include "commands/json_codec.h"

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
};

struct ToggleRequest {
  std::string name;
  std::string location;
  bool enabled = false;
};

struct SystemSnapshot {
  std::set<std::string> files;
  std::set<std::string> registry_keys;
};

struct SnapshotDiff {
  std::vector<std::string> added_files;
  std::vector<std::string> added_registry;
};

struct RestoreResult {
  std::uint64_t restored_files = 0;
  std::uint64_t restored_registry = 0;
  std::vector<std::string> errors;
};

template <>
struct RecordTraits<SoftwareEntry> {
  static constexpr std::string_view name = "SoftwareEntry";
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
struct RecordTraits<UninstallResult> {
  static constexpr std::string_view name = "UninstallResult";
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
  static constexpr auto fields = std::tuple{
      field("entries", &BatchUninstallRequest::entries),
      field("force_silent", &BatchUninstallRequest::force_silent),
  };
};

template <>
struct RecordTraits<BatchUninstallResult> {
  static constexpr std::string_view name = "BatchUninstallResult";
  static constexpr auto fields = std::tuple{
      field("results", &BatchUninstallResult::results),
      field("total", &BatchUninstallResult::total),
      field("succeeded", &BatchUninstallResult::succeeded),
      field("failed", &BatchUninstallResult::failed),
  };
};

template <>
struct EnumTraits<LeftoverCategory> {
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
  static constexpr auto fields = std::tuple{
      field("category", &LeftoverItem::category),
      field("path", &LeftoverItem::path),
      field("size_bytes", &LeftoverItem::size_bytes),
      field("description", &LeftoverItem::description),
      field("risk", &LeftoverItem::risk),
  };
};

template <>
struct RecordTraits<LeftoverScanResult> {
  static constexpr std::string_view name = "LeftoverScanResult";
  static constexpr auto fields = std::tuple{
      field("software_name", &LeftoverScanResult::software_name),
      field("items", &LeftoverScanResult::items),
      field("total_size", &LeftoverScanResult::total_size),
  };
};

template <>
struct RecordTraits<DeleteRequest> {
  static constexpr std::string_view name = "DeleteRequest";
  static constexpr auto fields = std::tuple{
      field("items", &DeleteRequest::items),
  };
};

template <>
struct RecordTraits<DeleteResult> {
  static constexpr std::string_view name = "DeleteResult";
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
  static constexpr auto fields = std::tuple{
      field("name", &StartupItem::name),         field("command", &StartupItem::command),
      field("source", &StartupItem::source),     field("enabled", &StartupItem::enabled),
      field("location", &StartupItem::location),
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

}  // namespace keldrin
