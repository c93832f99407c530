// The places of startup items on this machine (Win32 side of locations.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "startup/locations.h"
#include "system/registry.h"

namespace keldrin::startup {

sys::Hive hive_of(RunKey key);

// The user's Startup folder, or nothing when APPDATA is unset or not valid text.
std::optional<std::string> user_startup_folder();

// Where Windows' startup settings keep the marks of one kind of item.
struct ApprovalKey {
  sys::Hive hive;
  std::string_view path;
};
ApprovalKey approval_key_of(RunKey key);
inline constexpr ApprovalKey kFolderApproval{sys::Hive::kCurrentUser, kFolderApprovalKey};

// The marks of one approval key, opened once for reading; a key that cannot be opened marks
// nothing.
class ApprovalMarks {
 public:
  explicit ApprovalMarks(ApprovalKey key);
  // The raw mark of the item, when there is one.
  std::optional<sys::RegistryValue> mark(std::string_view name) const;
  bool says_off(std::string_view name) const;

 private:
  std::optional<sys::RegistryKey> key_;
};

}  // namespace keldrin::startup
