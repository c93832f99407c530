/*
 * Lists startup items by reading, in turn, the Run keys and their Disabled subkeys, the user's
 * Startup folder and its Disabled subfolder, and the automatically started services. Each source
 * appends StartupItem records to one shared vector, so the call order in scan_startup is the order
 * of the result. Whether an item is enabled comes from its place and from ApprovalMarks. A
 * command's program is checked for existence only when it is fully qualified.
 */
#include <string>

#include "base/ascii.h"

#include "startup/places.h"
#include "startup/startup.h"
#include "system/command_line.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/key_paths.h"
#include "system/protected_paths.h"
#include "system/shortcuts.h"

namespace keldrin {
namespace {

using startup::RunKey;

// Only a fully qualified program can be said to be missing: a bare name is looked up along the
// search path when the item starts, which is not ours to repeat.
std::optional<bool> missing(const std::optional<std::string>& program) {
  if (!program) return std::nullopt;
  const std::string path = sys::expand_environment(*program);
  if (!sys::is_fully_qualified(path)) return std::nullopt;
  // True when no metadata can be obtained for the expanded path.
  return !sys::metadata(path).has_value();
}

std::optional<bool> command_program_missing(std::string_view command) {
  const std::string expanded = sys::expand_environment(command);
  const std::optional<std::string> program = sys::program_of_command(expanded);
  const std::optional<bool> result = missing(program);
  // Unquoted and without ".exe", the program ends at the first space, which a path may hold:
  // a first word that names nothing proves nothing.
  const std::size_t first = expanded.find_first_not_of(' ');
  const bool quoted = first != std::string::npos && expanded[first] == '"';
  // For example, the unquoted "C:\Program Files\App\run.bat" yields "C:\Program". That path is
  // missing, yet the result is reported as unknown rather than true.
  if (result == true && !quoted && !ascii_lowercase(*program).ends_with(".exe")) {
    return std::nullopt;
  }
  return result;
}

void add_run_values(RunKey run, std::vector<StartupItem>& items) {
  const sys::Hive hive = startup::hive_of(run);
  const std::string path(startup::run_key_path(run));
  const startup::ApprovalMarks marks(startup::approval_key_of(run));
  // The plain key is read first and then its Disabled subkey, so the switched-off values follow
  // the key's own. A key that cannot be opened is skipped.
  for (const bool switched_off : {false, true}) {
    auto key =
        sys::RegistryKey::open(hive, switched_off ? join_path(path, startup::kDisabled) : path);
    if (!key) continue;
    const std::string location = startup::run_location(run, switched_off);
    for (sys::NamedValue& value : key->values()) {
      if (value.value.type > REG_QWORD) continue;  // not a registry type
      // Values under Disabled are off whatever their mark says; values in the key itself are off
      // only when the approval key marks them so.
      const bool enabled = !switched_off && !marks.says_off(value.name);
      // A value of another type is listed with no command.
      std::string command = sys::value_text(value.value).value_or("");
      const std::optional<bool> program_missing = command_program_missing(command);
      items.push_back({std::move(value.name), std::move(command), "registry", enabled, location,
                       program_missing});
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
      // Folders, entries without an exact name and anything is_shortcut_name refuses are left out,
      // so only what a toggle could move is listed.
      if (entry.is_directory || !entry.exact_name || !startup::is_shortcut_name(entry.name)) {
        continue;
      }
      const bool enabled = !switched_off && !marks.says_off(entry.name);
      // The listed command is the shortcut's own path, while the missing check looks at the
      // program the shortcut points to.
      std::string command = join_path(place, entry.name);
      const std::optional<bool> program_missing = missing(sys::shortcut_target(command));
      items.push_back({std::move(entry.name), std::move(command), "startup_folder", enabled,
                       location, program_missing});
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
    // Only services whose Start value equals kAutomaticStart are listed.
    if (service->read_number("Start") != kAutomaticStart) continue;
    std::string command = service->read_text("ImagePath").value_or("");
    const std::optional<bool> program_missing = command_program_missing(command);
    // Services are always listed as enabled, with a location that parse_location maps to kService.
    items.push_back({name, std::move(command), "service", true, startup::service_location(name),
                     program_missing});
  }
}

}  // namespace

std::vector<StartupItem> scan_startup() {
  std::vector<StartupItem> items;
  // The Run keys come in kRunKeys order, then the shortcuts (only when APPDATA gives a fully
  // qualified folder), then the services.
  for (const RunKey run : startup::kRunKeys) add_run_values(run, items);
  if (const std::optional<std::string> folder = startup::user_startup_folder()) {
    add_shortcuts(*folder, items);
  }
  add_automatic_services(items);
  return items;
}

}  // namespace keldrin
