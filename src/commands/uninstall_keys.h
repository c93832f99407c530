// Where Windows keeps the uninstall registrations, and the `source` tag of each: the scan lists
// them in this order, and forced removal finds a registration's hive again from its tag.
#pragma once

#include <string_view>

#include "system/key_paths.h"
#include "system/registry.h"

namespace keldrin {

struct UninstallSource {
  sys::Hive hive;
  std::string_view path;  // below the hive
  std::string_view tag;   // SoftwareEntry::source
};

inline constexpr UninstallSource kUninstallSources[] = {
    {sys::Hive::kLocalMachine, sys::kUninstallKeyPath, "HKLM"},
    {sys::Hive::kLocalMachine, sys::kWow64UninstallKeyPath, "HKLM-WOW64"},
    {sys::Hive::kCurrentUser, sys::kUninstallKeyPath, "HKCU"},
};

// The source with exactly this tag, or nothing.
constexpr const UninstallSource* find_uninstall_source(std::string_view tag) {
  for (const UninstallSource& source : kUninstallSources) {
    if (source.tag == tag) return &source;
  }
  return nullptr;
}

}  // namespace keldrin
