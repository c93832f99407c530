#include "leftovers/scanner.h"

#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/path_join.h"
#include "base/unicode.h"
#include "commands/inventory.h"
#include "commands/uninstall_keys.h"
#include "leftovers/evidence.h"
#include "leftovers/items.h"
#include "leftovers/keywords.h"
#include "system/command_line.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/key_paths.h"
#include "system/protected_paths.h"
#include "system/registry.h"
#include "system/scheduled_tasks.h"
#include "system/services.h"
#include "system/shortcuts.h"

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

// Below each hive, in this order: the vendors' keys of both registry views, and the uninstall
// registrations of both.
constexpr std::string_view kBranches[] = {
    "SOFTWARE",
    "SOFTWARE\\WOW6432Node",
    sys::kUninstallKeyPath,
    sys::kWow64UninstallKeyPath,
};

// An install location as registrations write it ("\"C:\\Program Files\\App\\\""), as a folder
// the scan can compare with and offer: fully qualified, a clean name, not a protected folder
// (a program "installed" in C:\Program Files owns nothing there). Empty otherwise.
std::string usable_location(std::string_view location) {
  std::string out(without_quotes(location));
  while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
  if (!sys::is_clean_path(out) || sys::is_protected_path(out)) return {};
  return out;
}

// A registered program, as far as the scan needs to know it.
struct Registration {
  std::string name;
  std::string location;  // usable, or empty
  sys::Hive hive;
  std::string key;
};

std::vector<Registration> registrations() {
  std::vector<Registration> out;
  for (const UninstallSource& source : kUninstallSources) {
    auto uninstall = sys::RegistryKey::open(source.hive, source.path);
    if (!uninstall) continue;
    for (const std::string& name : uninstall->subkey_names()) {
      const std::string path = std::string(source.path) + "\\" + name;
      auto key = sys::RegistryKey::open(source.hive, path);
      if (!key) continue;
      std::optional<std::string> display_name = key->read_text("DisplayName");
      if (!display_name || display_name->empty()) continue;
      out.push_back({std::move(*display_name),
                     usable_location(key->read_text("InstallLocation").value_or("")), source.hive,
                     path});
    }
  }
  return out;
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

class Scan {
 public:
  explicit Scan(const SoftwareEntry& entry) : entry_(entry), matcher_(entry.name) {
    const UninstallSource* own_source = find_uninstall_source(entry.source);
    own_location_ = usable_location(entry.install_location.value_or(""));
    for (Registration& r : registrations()) {
      const bool same_key = own_source && r.hive == own_source->hive &&
                            fold_name(r.key) == fold_name(entry.registry_key);
      // The same program registered twice (in both registry views, for the user and the machine)
      // is this program.
      const bool same_program = r.name == entry.name && !own_location_.empty() &&
                                !r.location.empty() && is_at_or_below(r.location, own_location_) &&
                                is_at_or_below(own_location_, r.location);
      if (same_key || same_program) {
        installed_ = true;
        if (own_location_.empty()) own_location_ = r.location;
        continue;
      }
      others_.add(r.name);
      if (!r.location.empty()) other_locations_.push_back(std::move(r.location));
    }
  }

  LeftoverScanResult run() && {
    if (!matcher_.matches_nothing()) {
      files();
      install_location();
      registry();
      services();
      tasks();
      shortcuts();
    }
    return scan_result(entry_.name, std::move(found_).take(installed_));
  }

 private:
  // At or below another program's install location, and not inside this one's (which may lie
  // inside another's: a vendor's folder holding several products).
  bool belongs_elsewhere(std::string_view path) const {
    if (is_at_or_below(path, own_location_)) return false;
    for (const std::string& location : other_locations_) {
      if (is_at_or_below(path, location)) return true;
    }
    return false;
  }
  bool in_own_location(std::string_view path) const { return is_at_or_below(path, own_location_); }

  // A name that matches, and that no other installed program has an equal claim to.
  std::optional<NameMatch> own_match(std::string_view name) const {
    std::optional<NameMatch> found = matcher_.match(name);
    if (found && others_.claim(name, *found)) return std::nullopt;
    return found;
  }

  void add_file(std::string path, std::string_view name, Confidence confidence,
                std::vector<std::string> reasons) {
    // The deletion would refuse it ("Common Files" for a program called "Common ...", a name
    // the system would read otherwise): not offered in the first place.
    if (!sys::is_clean_path(path) || sys::is_protected_path(path)) return;
    if (in_own_location(path)) {
      confidence = Confidence::kHigh;
      // The install folder itself says so in its own reason.
      if (!is_at_or_below(own_location_, path)) {
        reasons.push_back(inside_install_location_reason(own_location_));
      }
    }
    const std::optional<std::uint64_t> size = tree_size(path);
    found_.add(file_item(std::move(path), name, size), confidence, std::move(reasons));
  }

  void files() {
    for (const std::string& root : search_roots()) {
      auto entries = sys::list_directory(root);
      if (!entries) continue;
      for (const sys::DirEntry& entry : *entries) {
        const std::optional<NameMatch> found = own_match(entry.name);
        if (!found) continue;
        std::string path = join_path(root, entry.name);
        if (belongs_elsewhere(path)) continue;
        add_file(std::move(path), entry.name, found->confidence, {keyword_reason(*found, root)});
      }
    }
  }

  void install_location() {
    if (own_location_.empty() || !sys::metadata(own_location_)) return;
    const std::size_t slash = own_location_.find_last_of("\\/");
    add_file(own_location_, std::string_view(own_location_).substr(slash + 1), Confidence::kHigh,
             {install_location_reason(own_location_)});
  }

  void registry() {
    constexpr struct {
      sys::Hive hive;
      std::string_view label;
    } kHives[] = {{sys::Hive::kLocalMachine, "HKLM"}, {sys::Hive::kCurrentUser, "HKCU"}};
    for (const auto& [hive, label] : kHives) {
      for (const std::string_view branch : kBranches) {
        auto parent = sys::RegistryKey::open(hive, branch);
        if (!parent) continue;
        const std::string where = std::string(label) + "\\" + std::string(branch);
        for (const std::string& name : parent->subkey_names()) {
          const std::string path = std::string(branch) + "\\" + name;
          if (!sys::is_clean_key_path(path) || sys::is_protected_key(path)) continue;
          const std::optional<NameMatch> found = own_match(name);
          if (!found) continue;
          auto key = sys::RegistryKey::open(hive, path);
          if (!key) continue;
          // A key that still names a program is that program's registration, not a leftover.
          if (key->read_text("DisplayName")) continue;
          found_.add(registry_item(label, branch, name), found->confidence,
                     {keyword_reason(*found, where)});
        }
      }
    }
  }

  void services() {
    auto services = sys::RegistryKey::open(sys::Hive::kLocalMachine, sys::kServicesKeyPath);
    if (!services) return;
    for (const std::string& name : services->subkey_names()) {
      const std::optional<NameMatch> found = own_match(name);
      if (!found && own_location_.empty()) continue;
      const std::string key_path = std::string(sys::kServicesKeyPath) + "\\" + name;
      if (!sys::is_clean_key_path(key_path)) continue;
      auto key = sys::RegistryKey::open(sys::Hive::kLocalMachine, key_path);
      if (!key) continue;
      // Drivers that the boot loader or the kernel start are never deleted: not offered either.
      if (const auto start = key->read_number("Start");
          start && (*start == sys::kBootStart || *start == sys::kSystemStart)) {
        continue;
      }
      std::optional<std::string> program =
          sys::program_of_command(key->read_text("ImagePath").value_or(""));
      if (program) program = sys::expand_environment(*program);
      if (program && belongs_elsewhere(*program)) continue;
      std::vector<std::string> reasons;
      Confidence confidence = found ? found->confidence : Confidence::kLow;
      if (found) reasons.push_back(keyword_reason(*found, ""));
      if (program && in_own_location(*program)) {
        confidence = Confidence::kHigh;
        reasons.push_back(inside_install_location_reason(own_location_));
      } else if (!found) {
        continue;
      }
      if (program) reasons.push_back(service_program_reason(*program));
      found_.add(service_item(name), confidence, std::move(reasons));
    }
  }

  void tasks() {
    auto tasks = sys::RegistryKey::open(sys::Hive::kLocalMachine, sys::kTaskCacheTasksKeyPath);
    if (!tasks) return;
    std::optional<sys::TaskReader> reader;
    for (const std::string& id : tasks->subkey_names()) {
      auto task = sys::RegistryKey::open(sys::Hive::kLocalMachine,
                                         std::string(sys::kTaskCacheTasksKeyPath) + "\\" + id);
      if (!task) continue;
      const std::optional<std::string> path = task->read_text("Path");
      // Windows' own tasks, and paths the deletion would refuse, are not offered.
      if (!path || !sys::is_clean_task_path(*path)) continue;
      const std::optional<NameMatch> found = own_match(*path);
      if (!found && own_location_.empty()) continue;
      if (!reader) reader.emplace();
      const std::vector<std::string> programs = reader->programs(*path);
      bool own = false;
      bool elsewhere = false;
      for (const std::string& program : programs) {
        own = own || in_own_location(program);
        elsewhere = elsewhere || belongs_elsewhere(program);
      }
      if (elsewhere && !own) continue;
      if (!found && !own) continue;
      std::vector<std::string> reasons;
      if (found) reasons.push_back(keyword_reason(*found, ""));
      if (own) reasons.push_back(inside_install_location_reason(own_location_));
      for (const std::string& program : programs) reasons.push_back(task_program_reason(program));
      found_.add(scheduled_task_item(*path), own ? Confidence::kHigh : found->confidence,
                 std::move(reasons));
    }
  }

  // The program's shortcuts on the desktops and in the Start menus: a shortcut to the install
  // location, or named after the program; in the Start menus also a folder named after it.
  void shortcuts() {
    for (const auto& [folder, depth] :
         {std::pair{sys::ShellFolder::kDesktop, 0}, std::pair{sys::ShellFolder::kPublicDesktop, 0},
          std::pair{sys::ShellFolder::kStartMenuPrograms, 3},
          std::pair{sys::ShellFolder::kCommonStartMenuPrograms, 3}}) {
      if (auto path = sys::shell_folder(folder)) shortcuts_in(*path, depth);
    }
  }

  void shortcuts_in(const std::string& folder, int depth) {
    auto entries = sys::list_directory(folder);
    if (!entries) return;
    for (const sys::DirEntry& entry : *entries) {
      std::string path = join_path(folder, entry.name);
      if (entry.is_directory) {
        if (depth == 0 || entry.is_link || belongs_elsewhere(path)) continue;
        if (const std::optional<NameMatch> found = own_match(entry.name)) {
          add_file(std::move(path), entry.name, found->confidence,
                   {keyword_reason(*found, folder)});
        } else {
          shortcuts_in(path, depth - 1);
        }
        continue;
      }
      if (!ends_with_ignoring_ascii_case(entry.name, ".lnk")) continue;
      const std::string_view stem = std::string_view(entry.name).substr(0, entry.name.size() - 4);
      const std::optional<NameMatch> found = own_match(stem);
      if (!found && own_location_.empty()) continue;
      const std::optional<std::string> target = sys::shortcut_target(path);
      const bool own = target && in_own_location(*target);
      if (!own && (!found || (target && belongs_elsewhere(*target)))) continue;
      std::vector<std::string> reasons;
      if (found) reasons.push_back(keyword_reason(*found, folder));
      if (target) reasons.push_back(shortcut_target_reason(*target));
      add_file(std::move(path), entry.name, own ? Confidence::kHigh : found->confidence,
               std::move(reasons));
    }
  }

  const SoftwareEntry& entry_;
  LeftoverMatcher matcher_;
  OtherPrograms others_;
  std::vector<std::string> other_locations_;
  std::string own_location_;
  bool installed_ = false;
  FoundItems found_;
};

}  // namespace

LeftoverScanResult scan_leftovers(const SoftwareEntry& entry) {
  return Scan(entry).run();
}

}  // namespace keldrin
