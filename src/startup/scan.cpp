#include <string>

#include "startup/places.h"
#include "startup/startup.h"
#include "system/files.h"
#include "system/key_paths.h"

namespace keldrin {
namespace {

using startup::RunKey;

void add_run_values(RunKey run, std::vector<StartupItem>& items) {
  const sys::Hive hive = startup::hive_of(run);
  const std::string path(startup::run_key_path(run));
  const startup::ApprovalMarks marks(startup::approval_key_of(run));
  for (const bool switched_off : {false, true}) {
    auto key =
        sys::RegistryKey::open(hive, switched_off ? join_path(path, startup::kDisabled) : path);
    if (!key) continue;
    const std::string location = startup::run_location(run, switched_off);
    for (sys::NamedValue& value : key->values()) {
      if (value.value.type > REG_QWORD) continue;  // not a registry type
      const bool enabled = !switched_off && !marks.says_off(value.name);
      // A value of another type is listed with no command.
      std::string command = sys::value_text(value.value).value_or("");
      items.push_back({std::move(value.name), std::move(command), "registry", enabled, location});
    }
  }
}

void add_shortcuts(const std::string& folder, std::vector<StartupItem>& items) {
  const startup::ApprovalMarks marks(startup::kFolderApproval);
  for (const bool switched_off : {false, true}) {
    const std::string place = switched_off ? join_path(folder, startup::kDisabled) : folder;
    auto entries = sys::list_directory(place);
    if (!entries) continue;
    const std::string location = startup::folder_location(folder, switched_off);
    for (sys::DirEntry& entry : *entries) {
      if (entry.is_directory || !entry.exact_name || !startup::is_shortcut_name(entry.name)) {
        continue;
      }
      const bool enabled = !switched_off && !marks.says_off(entry.name);
      std::string command = join_path(place, entry.name);
      items.push_back(
          {std::move(entry.name), std::move(command), "startup_folder", enabled, location});
    }
  }
}

void add_automatic_services(std::vector<StartupItem>& items) {
  const std::string root(sys::kServicesKeyPath);
  auto services = sys::RegistryKey::open(sys::Hive::kLocalMachine, root);
  if (!services) return;
  for (const std::string& name : services->subkey_names()) {
    auto service = sys::RegistryKey::open(sys::Hive::kLocalMachine, root + "\\" + name);
    if (!service) continue;
    constexpr std::uint32_t kAutomaticStart = 2;
    if (service->read_number("Start") != kAutomaticStart) continue;
    items.push_back({name, service->read_text("ImagePath").value_or(""), "service", true,
                     startup::service_location(name)});
  }
}

}  // namespace

std::vector<StartupItem> scan_startup() {
  std::vector<StartupItem> items;
  for (const RunKey run : startup::kRunKeys) add_run_values(run, items);
  if (const std::optional<std::string> folder = startup::user_startup_folder()) {
    add_shortcuts(*folder, items);
  }
  add_automatic_services(items);
  return items;
}

}  // namespace keldrin
