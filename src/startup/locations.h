// Where startup items live, and the `location` text by which both startup commands name those
// places (pure logic, tested natively).
//
//   registry\HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run             a Run value
//   registry\HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run
//   registry\HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Run
//   ...\Run\Disabled                                                        one switched off here
//   startup_folder\<the user's Startup folder>                              a shortcut
//   startup_folder\<the user's Startup folder>\Disabled                     one switched off here
//   SYSTEM\CurrentControlSet\Services\<service>                             a service
//
// A location names where the scan found the item. The page keeps it while it flips the item's
// state, so a toggle accepts either place of an item and takes the direction from `enabled`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_join.h"

namespace keldrin::startup {

// The Run keys, in the order they are scanned: the user's, the machine's, and the machine's key
// for 32-bit programs.
enum class RunKey { kUser, kMachine, kMachine32 };
inline constexpr RunKey kRunKeys[] = {RunKey::kUser, RunKey::kMachine, RunKey::kMachine32};

bool in_machine_hive(RunKey key);
// The key's path below its hive.
std::string_view run_key_path(RunKey key);
// Where Windows' own startup settings keep their marks for the values of this Run key, in the
// same hive: "StartupApproved\Run" for the 64-bit keys, "StartupApproved\Run32" for the 32-bit
// programs' key (which lies below WOW6432Node; its marks do not).
std::string_view approval_key_path(RunKey key);
// Windows' marks for the user's Startup-folder shortcuts, in HKEY_CURRENT_USER, by file name.
inline constexpr std::string_view kFolderApprovalKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

// The subkey of a Run key, and the subfolder of the Startup folder, that hold switched-off items.
inline constexpr std::string_view kDisabled = "Disabled";

// The user's Startup folder below the folder in APPDATA.
std::string startup_folder_in(std::string_view appdata);

std::string run_location(RunKey key, bool switched_off);
std::string folder_location(std::string_view startup_folder, bool switched_off);
std::string service_location(std::string_view service);

struct Place {
  enum class Kind { kRunValue, kShortcut, kService };
  Kind kind = Kind::kRunValue;
  RunKey run_key = RunKey::kUser;  // of a Run value
};

// The place a location names, or nothing when it names none of the places above. Only the three
// Run keys and the given Startup folder count: a location is outside input and must not steer a
// toggle to any other key or folder. Key paths compare without regard to ASCII case, folders as
// Windows compares paths.
std::optional<Place> parse_location(std::string_view location,
                                    std::optional<std::string_view> startup_folder);

// A shortcut the scan lists and a toggle moves: a plain file name (no folder part, no stream,
// no character Windows refuses in names) with the extension "lnk" in lower case.
bool is_shortcut_name(std::string_view name);

// Windows' mark for an item its settings switched off: a 12-byte binary value whose first byte
// is odd. Switching the item on writes kApprovalOn.
inline constexpr std::uint32_t kRegBinary = 3;
bool approval_says_off(std::uint32_t type, const std::vector<std::uint8_t>& data);
inline const std::vector<std::uint8_t> kApprovalOn = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace keldrin::startup
