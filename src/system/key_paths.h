// Registry keys, below their hive, that more than one part of Keldrin reads or removes from.
#pragma once

#include <string_view>

namespace keldrin::sys {

// One subkey per registered program, in both hives.
inline constexpr std::string_view kUninstallKeyPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The same for 32-bit programs, below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kWow64UninstallKeyPath =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// One subkey per service and driver, below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kServicesKeyPath = "SYSTEM\\CurrentControlSet\\Services";

// The Task Scheduler's record of each task, by the task's id, below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kTaskCacheTasksKeyPath =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache\\Tasks";

}  // namespace keldrin::sys
