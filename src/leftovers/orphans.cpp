#include "leftovers/orphans.h"

#include <optional>
#include <string>

#include "leftovers/items.h"
#include "system/files.h"
#include "system/key_paths.h"
#include "system/registry.h"

namespace keldrin {

std::vector<LeftoverItem> deep_scan_orphans() {
  std::vector<LeftoverItem> items;
  auto uninstall = sys::RegistryKey::open(sys::Hive::kLocalMachine, sys::kUninstallKeyPath);
  if (!uninstall) return items;
  for (const std::string& name : uninstall->subkey_names()) {
    auto key = sys::RegistryKey::open(sys::Hive::kLocalMachine,
                                      std::string(sys::kUninstallKeyPath) + "\\" + name);
    if (!key) continue;
    // Taken exactly as stored: quotes, %-references and trailing separators stay.
    const std::optional<std::string> location = key->read_text("InstallLocation");
    if (!location || location->empty()) continue;
    if (!sys::metadata(*location)) items.push_back(orphan_item(name));
  }
  return items;
}

}  // namespace keldrin
