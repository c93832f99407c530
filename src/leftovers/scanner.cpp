#include "leftovers/scanner.h"

#include <optional>
#include <string>
#include <vector>

#include "base/path_join.h"
#include "commands/inventory.h"
#include "leftovers/items.h"
#include "leftovers/keywords.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/key_paths.h"
#include "system/protected_paths.h"
#include "system/registry.h"

namespace keldrin {
namespace {

// The program and data folders whose direct entries are candidates, in the order searched.
std::vector<std::string> search_roots() {
  std::vector<std::string> roots;
  for (const char* variable : {"APPDATA", "LOCALAPPDATA", "ProgramData"}) {
    if (auto value = sys::folder_variable(variable)) roots.push_back(std::move(*value));
  }
  if (auto system_root = sys::folder_variable("SystemRoot")) {
    roots.push_back(join_path(*system_root, "Temp"));
  }
  roots.emplace_back("C:\\Program Files");
  roots.emplace_back("C:\\Program Files (x86)");
  return roots;
}

void scan_files(const LeftoverMatcher& matcher, std::vector<LeftoverItem>& items) {
  for (const std::string& root : search_roots()) {
    auto entries = sys::list_directory(root);
    if (!entries) continue;
    for (const sys::DirEntry& entry : *entries) {
      if (!matcher.matches(entry.name)) continue;
      std::string path = join_path(root, entry.name);
      // Deleting it would be refused ("Common Files" for a program called "Common ...", a name
      // the system would read otherwise).
      if (!sys::is_clean_path(path) || sys::is_protected_path(path)) continue;
      const std::optional<std::uint64_t> size = tree_size(path);
      items.push_back(file_item(std::move(path), entry.name, size));
    }
  }
}

void scan_registry(const LeftoverMatcher& matcher, std::vector<LeftoverItem>& items) {
  constexpr struct {
    sys::Hive hive;
    std::string_view label;
  } kHives[] = {{sys::Hive::kLocalMachine, "HKLM"}, {sys::Hive::kCurrentUser, "HKCU"}};
  for (const auto& [hive, label] : kHives) {
    for (const std::string_view branch : {std::string_view("SOFTWARE"), sys::kUninstallKeyPath}) {
      auto parent = sys::RegistryKey::open(hive, branch);
      if (!parent) continue;
      for (const std::string& name : parent->subkey_names()) {
        const std::string path = std::string(branch) + "\\" + name;
        if (!matcher.matches(name) || !sys::is_clean_key_path(path) ||
            sys::is_protected_key(path)) {
          continue;
        }
        auto key = sys::RegistryKey::open(hive, path);
        if (!key) continue;
        // A key that still names a program is that program's registration, not a leftover.
        if (key->read_text("DisplayName")) continue;
        items.push_back(registry_item(label, branch, name));
      }
    }
  }
}

void scan_services(const LeftoverMatcher& matcher, std::vector<LeftoverItem>& items) {
  auto services = sys::RegistryKey::open(sys::Hive::kLocalMachine, sys::kServicesKeyPath);
  if (!services) return;
  for (const std::string& name : services->subkey_names()) {
    if (matcher.matches(name)) items.push_back(service_item(name));
  }
}

void scan_tasks(const LeftoverMatcher& matcher, std::vector<LeftoverItem>& items) {
  auto tasks = sys::RegistryKey::open(sys::Hive::kLocalMachine, sys::kTaskCacheTasksKeyPath);
  if (!tasks) return;
  for (const std::string& id : tasks->subkey_names()) {
    auto task = sys::RegistryKey::open(sys::Hive::kLocalMachine,
                                       std::string(sys::kTaskCacheTasksKeyPath) + "\\" + id);
    if (!task) continue;
    const std::optional<std::string> path = task->read_text("Path");
    if (path && matcher.matches(*path)) items.push_back(scheduled_task_item(*path));
  }
}

}  // namespace

LeftoverScanResult scan_leftovers(const SoftwareEntry& entry) {
  const LeftoverMatcher matcher(entry.name);
  std::vector<LeftoverItem> items;
  if (!matcher.matches_nothing()) {
    scan_files(matcher, items);
    scan_registry(matcher, items);
    scan_services(matcher, items);
    scan_tasks(matcher, items);
  }
  return scan_result(entry.name, std::move(items));
}

}  // namespace keldrin
