#include "uninstall/uninstaller.h"

#include <optional>
#include <string>
#include <vector>

#include "system/command_line.h"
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

// Where the registration lives: its hive from `source`, and the uninstall key that `registry_key`
// must lie below. The scanner stores the path below the hive in `registry_key` and the hive in
// `source`, so the two are read together.
struct RegistrationPlace {
  sys::Hive hive;
  std::string_view uninstall_key;
};

std::optional<RegistrationPlace> registration_place(std::string_view source) {
  if (source == "HKLM") {
    return RegistrationPlace{sys::Hive::kLocalMachine,
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"};
  }
  if (source == "HKLM-WOW64") {
    return RegistrationPlace{
        sys::Hive::kLocalMachine,
        "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"};
  }
  if (source == "HKCU") {
    return RegistrationPlace{sys::Hive::kCurrentUser,
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"};
  }
  return std::nullopt;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One registration key directly below the uninstall key: anything else (a parent key, a
// sibling tree) is not this program's to delete.
bool is_registration_key(std::string_view key, std::string_view uninstall_key) {
  if (key.size() <= uninstall_key.size() ||
      !equals_ignoring_ascii_case(key.substr(0, uninstall_key.size()), uninstall_key)) {
    return false;
  }
  const std::string_view name = key.substr(uninstall_key.size());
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
  std::optional<RegistrationPlace> place;
  if (!key.empty()) {
    place = registration_place(entry.source);
    if (!place) return unexpected(AppError::other("未知注册表 hive"));
    if (!is_registration_key(key, place->uninstall_key)) {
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
      errors.push_back("删除注册表失败 " + key + ": " + sys::os_error_text(r.error()));
    }
  }
  if (!errors.empty()) {
    return outcome(entry, false,
                   "部分完成。成功: " + join(removed, ", ") + "; 错误: " + join(errors, "; "));
  }
  return outcome(entry, true, "强制卸载完成，移除: " + join(removed, ", "));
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

  if (force_silent) {
    if (auto switches = silent_switches(command, entry.name)) {
      // Output is read to its end and dropped; any failure falls through to the normal run.
      auto run = sys::run_capture(program, *switches);
      if (run && run->exit_code == 0) return outcome(entry, true, "静默卸载完成", true);
    }
  }

  auto code = sys::run_wait(program, parsed.arguments);
  if (!code) return outcome(entry, false, "启动卸载程序失败: " + sys::os_error_text(code.error()));
  if (*code != 0) return outcome(entry, false, "卸载程序返回非零状态");
  return outcome(entry, true, "卸载完成");
}

}  // namespace

Result<UninstallResult> uninstall_entry(const SoftwareEntry& entry, bool force_silent) {
  if (entry.uninstall_string && !entry.uninstall_string->empty()) {
    return run_uninstaller(entry, force_silent);
  }
  return remove_by_force(entry);
}

Result<UninstallResult> uninstall_software_command(SoftwareEntry entry, bool force_silent) {
  return uninstall_entry(entry, force_silent);
}

}  // namespace keldrin
