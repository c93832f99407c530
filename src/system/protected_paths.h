// Folders that no recursive deletion may ever remove (pure comparison logic).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keldrin::sys {

// A path in a form that compares as Windows compares paths: "\\?\" and "\\?\UNC\" prefixes
// dropped, "/" as "\", repeated and trailing separators removed (a drive root keeps "x:\"),
// lower case. The caller has made it absolute.
std::string comparable_path(std::string_view path);

struct CriticalFolders {
  std::vector<std::string> exact;  // comparable paths: each, and every folder above it
  std::string users;               // comparable path of the folder holding the user profiles
};

// True for a drive or share root, a listed folder or a folder above one, a user profile (a folder
// directly in `users`) and a profile's well-known folders (Desktop, Documents, AppData, ...).
bool is_critical_folder(std::string_view comparable, const CriticalFolders& critical);

}  // namespace keldrin::sys
