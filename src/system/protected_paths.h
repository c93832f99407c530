// Which paths the deleting operations refuse (pure comparison logic).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keldrin::sys {

// "X:\..." (or "X:/..."), "\\server\share..." and "\\?\...": the only forms whose meaning does not
// depend on the process's current folder or current drive. ".", "bin", "C:" and "\Apps" all do,
// and "\\.\" names devices, not files.
bool is_fully_qualified(std::string_view path);

// A path in a form that compares as Windows compares paths: "\\?\" and "\\?\UNC\" prefixes
// dropped, "/" as "\", repeated and trailing separators removed (a drive root keeps "x:\"),
// lower case. The caller has made it absolute.
std::string comparable_path(std::string_view path);

// True when `candidate` lies inside `folder` (comparable paths; a drive root ends with its
// separator already). Nothing lies inside the empty folder.
bool is_strictly_below(std::string_view candidate, std::string_view folder);

struct CriticalFolders {
  std::vector<std::string> exact;  // comparable paths: each, and every folder above it
  std::string windows;             // nothing at or below it...
  std::string windows_temp;        // ...except what lies inside this folder
  std::string users;               // comparable path of the folder holding the user profiles
  // This machine's own names in UNC paths ("localhost", its computer name): "\\name\c$\x" is
  // "c:\x".
  std::vector<std::string> local_hosts;
};

// True for a drive or share root, a listed folder or a folder above one, anything at or below
// the Windows folder but inside its temp folder, a user profile (a folder directly in `users`)
// and a profile's well-known folders (Desktop, Documents, AppData, ...).
bool is_critical_folder(std::string_view comparable, const CriticalFolders& critical);

// Registry keys that no deletion may remove: a hive root (an empty path), and any key that is, or
// lies above, one that Windows and other programs depend on (the uninstall and Run keys,
// Classes, Policies, Clients, RegisteredApplications, Winlogon and the task cache, with their
// WOW6432Node twins; the Services key of every control set), and anything at or below a control
// set's Control key or SYSTEM\Setup.
// `path` is below its hive; case, as the registry compares it, and extra backslashes do not
// matter.
bool is_protected_key(std::string_view path);

// The names the deletion gate lets through, checked before anything is opened: a name that the
// system would read otherwise than it is written could steer a deletion elsewhere.
//
// A file or folder path: fully qualified, no control character (NUL included), and no name in it
// that is empty, "." or "..", ends in a dot or a space, holds ':' or a wildcard, or is a device
// name (CON, NUL, COM1, LPT1, ..., with or without an extension). One separator may end it.
bool is_clean_path(std::string_view path);
// A registry key path below its hive: not empty, no control character, no empty name.
bool is_clean_key_path(std::string_view path);
// A scheduled task's path ("\Vendor\Updater"): as the names of a file path, after a leading
// backslash; never one of Windows' own tasks (below "\Microsoft\").
bool is_clean_task_path(std::string_view path);

}  // namespace keldrin::sys
