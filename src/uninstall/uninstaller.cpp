#include "uninstall/uninstaller.h"

#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "commands/uninstall_keys.h"
#include "commands/uninstalled.h"
#include "system/command_line.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/process.h"
#include "system/protected_paths.h"
#include "system/registry.h"
#include "uninstall/command_analysis.h"

namespace keldrin {
namespace {

UninstallResult outcome(const SoftwareEntry& entry, bool success, std::string message,
                        bool used_silent = false) {
  return UninstallResult{entry.name, success, std::move(message), used_silent};
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// One registration key directly below the uninstall key: anything else (a parent key, a
// sibling tree, a name the registry would read as the uninstall key itself) is not this
// program's to delete.
bool is_registration_key(std::string_view key, std::string_view uninstall_key) {
  if (key.size() <= uninstall_key.size() + 1 || !sys::is_clean_key_path(key) ||
      !starts_with_ignoring_ascii_case(key, uninstall_key) || key[uninstall_key.size()] != '\\') {
    return false;
  }
  const std::string_view name = key.substr(uninstall_key.size() + 1);
  return name.find('\\') == std::string_view::npos && name.find('/') == std::string_view::npos;
}

Result<UninstallResult> remove_by_force(const SoftwareEntry& entry) {
  const std::string& key = entry.registry_key;
  const std::string location = entry.install_location.value_or("");
  // Whether a relative location exists would depend on Keldrin's current folder: refused below
  // by remove_tree, whatever is there.
  const bool folder_exists =
      !location.empty() && (!sys::is_fully_qualified(location) || sys::metadata(location));

  // Everything that would refuse the call is decided before anything is deleted: the registration
  // here, a critical folder by remove_tree itself, which refuses before it deletes and runs first.
  const UninstallSource* place = nullptr;
  if (!key.empty()) {
    place = find_uninstall_source(entry.source);
    if (!place) return unexpected(AppError::other("未知注册表 hive"));
    if (!is_registration_key(key, place->path)) {
      return unexpected(AppError::protected_component(key));
    }
  }

  std::vector<std::string> removed;
  std::vector<std::string> errors;
  if (folder_exists) {
    if (auto r = sys::remove_tree(location); r) {
      removed.push_back("目录: " + location);
    } else if (r.error().refused) {
      return unexpected(AppError::protected_component(location));
    } else {
      errors.push_back("删除目录失败 " + location + ": " + sys::os_error_text(r.error().os));
    }
  }
  if (place) {
    if (auto r = sys::delete_key_tree(place->hive, key); r) {
      removed.push_back("注册表: " + key);
    } else {
      // Not reached for a registration below the uninstall key; refused keys were turned away
      // before the folder went.
      errors.push_back("删除注册表失败 " + key + ": " + removal_reason(r.error(), key));
    }
  }
  if (!errors.empty()) {
    return outcome(entry, false,
                   "部分完成。成功: " + join(removed, ", ") + "; 错误: " + join(errors, "; "));
  }
  return outcome(entry, true, "强制卸载完成，移除: " + join(removed, ", "));
}

// Where the processes of an uninstall run from while its work is not done: the program's install
// folder, the uninstaller's folder and the temp folders, where uninstallers start the copy of
// themselves that does the removal. A folder that the deletion guard protects (a drive root,
// Program Files, the Windows folder with the system's MsiExec.exe, a profile) holds far more
// than this program and does not count: a browser that the uninstaller leaves open there must
// not hold the answer.
std::vector<std::string> folders_of_the_uninstall(const SoftwareEntry& entry,
                                                  const std::string& program) {
  std::vector<std::string> folders;
  const auto add_own = [&](const std::string& folder) {
    if (!folder.empty() && sys::is_fully_qualified(folder) && !sys::is_protected_path(folder)) {
      folders.push_back(folder);
    }
  };
  add_own(entry.install_location.value_or(""));
  add_own(program.substr(0, program.find_last_of("\\/")));
  if (auto temp = sys::temp_directory()) folders.push_back(*temp);
  if (auto windows = sys::folder_variable("SystemRoot")) folders.push_back(*windows + "\\Temp");
  return folders;
}

// Whether Windows still lists the program as installed: its own registration still names it, or,
// for a record that does not say where it is registered, a registration of the same name and
// folder is there.
bool still_registered(const SoftwareEntry& entry) {
  if (const UninstallSource* place = find_uninstall_source(entry.source);
      place && !entry.registry_key.empty()) {
    auto key = sys::RegistryKey::open(place->hive, entry.registry_key);
    return key && key->read_text("DisplayName").has_value();
  }
  for (const UninstallSource& source : kUninstallSources) {
    auto uninstall = sys::RegistryKey::open(source.hive, source.path);
    if (!uninstall) continue;
    for (const std::string& name : uninstall->subkey_names()) {
      auto key = sys::RegistryKey::open(source.hive, std::string(source.path) + "\\" + name);
      if (key && key->read_text("DisplayName") == entry.name &&
          key->read_text("InstallLocation") == entry.install_location) {
        return true;
      }
    }
  }
  return false;
}

// An uninstaller that ended is a success only once the program is gone from the installed list:
// one whose window was cancelled, or that failed quietly, ends with 0 all the same.
UninstallResult ended(const SoftwareEntry& entry, bool silent) {
  if (still_registered(entry)) {
    return outcome(entry, false, "卸载程序已结束，但「" + entry.name + "」仍在已安装列表中");
  }
  return outcome(entry, true, silent ? "静默卸载完成" : "卸载完成", silent);
}

UninstallResult run_uninstaller(const SoftwareEntry& entry, bool force_silent) {
  const std::string& command = *entry.uninstall_string;
  const UninstallCommand parsed = parse_uninstall_command(command);
  if (parsed.program.empty()) return outcome(entry, false, "无法解析卸载命令");

  // A bare name such as "MsiExec.exe" is found where the system keeps its tools, never in the
  // current folder, and started by its full path.
  std::string program = parsed.program;
  if (sys::is_bare_program_name(program)) {
    auto resolved = sys::resolve_program(program);
    if (!resolved) return outcome(entry, false, "卸载程序不存在: " + parsed.program);
    program = std::move(*resolved);
  } else if (!sys::is_fully_qualified(program) || !sys::metadata(program)) {
    // A relative path ("bin\u.exe", "..\u.exe", "C:u.exe", "\Apps\u.exe") would be looked up
    // in whatever folder Keldrin was started from.
    return outcome(entry, false, "卸载程序不存在: " + parsed.program);
  }

  // Both runs end when the uninstall has ended, not when the started process has: many
  // uninstallers hand their work to a copy of themselves and exit at once.
  const std::vector<std::string> folders = folders_of_the_uninstall(entry, program);
  if (force_silent) {
    if (auto switches = silent_switches(command, entry.name)) {
      // Output is dropped; any failure falls through to the normal run.
      auto code = sys::run_in_job(program, *switches, sys::StandardStreams::kDrained, folders);
      // A silent run that left the program installed falls through to the normal run too.
      if (code && *code == 0 && !still_registered(entry)) return ended(entry, true);
    }
  }

  auto code = sys::run_in_job(program, parsed.arguments, sys::StandardStreams::kInherited, folders);
  if (!code) return outcome(entry, false, "启动卸载程序失败: " + sys::os_error_text(code.error()));
  if (*code != 0) return outcome(entry, false, "卸载程序返回非零状态");
  return ended(entry, false);
}

}  // namespace

Result<UninstallResult> uninstall_entry(const SoftwareEntry& entry, bool force_silent) {
  Result<UninstallResult> result =
      entry.uninstall_string && !entry.uninstall_string->empty()
          ? Result<UninstallResult>(run_uninstaller(entry, force_silent))
          : remove_by_force(entry);
  // What is left of it can be cleaned afterwards, from the leftover cleaner's list.
  if (result && result->success) remember_uninstalled(entry);
  return result;
}

}  // namespace keldrin
