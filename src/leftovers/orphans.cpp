#include "leftovers/orphans.h"

#include <optional>
#include <string>

#include "commands/uninstall_keys.h"
#include "leftovers/evidence.h"
#include "leftovers/items.h"
#include "system/files.h"
#include "system/registry.h"

namespace keldrin {

std::vector<LeftoverItem> deep_scan_orphans() {
  std::vector<LeftoverItem> items;
  // The three places the installed-software list reads: the machine's registrations in both
  // registry views, and the user's.
  for (const UninstallSource& source : kUninstallSources) {
    const std::string_view label = source.hive == sys::Hive::kLocalMachine ? "HKLM" : "HKCU";
    auto uninstall = sys::RegistryKey::open(source.hive, source.path);
    if (!uninstall) continue;
    for (const std::string& name : uninstall->subkey_names()) {
      auto key = sys::RegistryKey::open(source.hive, std::string(source.path) + "\\" + name);
      if (!key) continue;
      // Taken exactly as stored: quotes, %-references and trailing separators stay.
      const std::optional<std::string> location = key->read_text("InstallLocation");
      if (!location || location->empty() || sys::metadata(*location)) continue;
      LeftoverItem item = orphan_item(label, source.path, name);
      item.confidence = "high";
      item.reasons = std::vector<std::string>{missing_location_reason(*location)};
      item.program_installed = false;
      items.push_back(std::move(item));
    }
  }
  return items;
}

}  // namespace keldrin
