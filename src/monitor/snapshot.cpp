#include "monitor/snapshot.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "system/environment.h"
#include "system/files.h"
#include "system/key_paths.h"
#include "system/protected_paths.h"
#include "system/registry.h"

namespace keldrin {
namespace {

constexpr std::array<std::string_view, 2> kBranches = {
    sys::kUninstallKeyPath,
    "SOFTWARE",
};

// In this order; a root that is not there is skipped by the walk.
std::vector<std::string> file_roots() {
  std::vector<std::string> roots;
  for (const char* variable : {"APPDATA", "LOCALAPPDATA", "ProgramData"}) {
    if (auto value = sys::folder_variable(variable)) roots.push_back(std::move(*value));
  }
  roots.emplace_back("C:\\Program Files");
  roots.emplace_back("C:\\Program Files (x86)");
  return roots;
}

}  // namespace

SystemSnapshot take_snapshot() {
  SystemSnapshot snapshot;
  // One walk for all roots: a folder reached from two of them (through a link, or a root inside
  // another) is entered once.
  sys::CanonicalWalk walk;
  for (const std::string& root : file_roots()) {
    walk.walk(root, [&](std::string_view path) { snapshot.files.insert(path); });
  }
  for (sys::Hive hive : {sys::Hive::kLocalMachine, sys::Hive::kCurrentUser}) {
    for (std::string_view branch : kBranches) {
      auto key = sys::RegistryKey::open(hive, branch);
      if (!key) continue;
      std::string entry(branch);
      entry.push_back('\\');
      for (const std::string& name : key->subkey_names()) {
        entry.resize(branch.size() + 1);
        entry += name;
        snapshot.registry_keys.insert(entry);
      }
    }
  }
  return snapshot;
}

}  // namespace keldrin
