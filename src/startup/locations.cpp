/*
 * Builds the location texts that name startup places and reads them back, and holds the small
 * checks that the scan and the toggle both rely on. The three builders write a location from a Run
 * key, a Startup folder or a service name. parse_location is their inverse, but it accepts only
 * the three Run keys, the caller's own Startup folder or its Disabled subfolder, and paths below
 * the services key. Shortcut names and settings marks are judged without touching the system.
 */
#include "startup/locations.h"

#include "base/ascii.h"
#include "system/key_paths.h"
#include "system/protected_paths.h"

namespace keldrin::startup {
namespace {

constexpr std::string_view kRegistryTag = "registry\\";
constexpr std::string_view kFolderTag = "startup_folder\\";

// The rest of `text` after `prefix`, or nothing when it does not start with it.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// True for the key itself or its Disabled subkey, ignoring ASCII case. The length test comes
// first, so indexing at key.size() stays in range. For key "...\Run", both "...\RUN" and
// "...\Run\disabled" match, but "...\RunOnce" does not.
bool names_key_or_its_disabled(std::string_view path, std::string_view key) {
  if (equals_ignoring_ascii_case(path, key)) return true;
  return path.size() == key.size() + 1 + kDisabled.size() &&
         starts_with_ignoring_ascii_case(path, key) && path[key.size()] == '\\' &&
         equals_ignoring_ascii_case(path.substr(key.size() + 1), kDisabled);
}

}  // namespace

// Both machine keys, the 64-bit one and the 32-bit one, live in HKLM; only kUser is in HKCU.
bool in_machine_hive(RunKey key) {
  return key != RunKey::kUser;
}

std::string_view run_key_path(RunKey key) {
  return key == RunKey::kMachine32
             ? "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"
             : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
}

std::string_view approval_key_path(RunKey key) {
  return key == RunKey::kMachine32
             ? "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32"
             : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
}

std::string startup_folder_in(std::string_view appdata) {
  return join_path(appdata, "Microsoft\\Windows\\Start Menu\\Programs\\Startup");
}

std::string run_location(RunKey key, bool switched_off) {
  std::string location(kRegistryTag);
  location += in_machine_hive(key) ? "HKLM\\" : "HKCU\\";
  location += run_key_path(key);
  // Appends "\Disabled", giving for example
  // "registry\HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run\Disabled".
  if (switched_off) (location += '\\') += kDisabled;
  return location;
}

std::string folder_location(std::string_view startup_folder, bool switched_off) {
  std::string location = std::string(kFolderTag) + std::string(startup_folder);
  return switched_off ? join_path(location, kDisabled) : location;
}

std::string service_location(std::string_view service) {
  return std::string(sys::kServicesKeyPath) + "\\" + std::string(service);
}

std::optional<Place> parse_location(std::string_view location,
                                    std::optional<std::string_view> startup_folder) {
  if (auto rest = after(location, kRegistryTag)) {
    const std::size_t slash = rest->find('\\');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view label = rest->substr(0, slash);
    const std::string_view path = rest->substr(slash + 1);
    // The hive label compares exactly, so "hkcu" is refused even though the key path below it
    // ignores case.
    if (label != "HKCU" && label != "HKLM") return std::nullopt;
    // The hive must match as well. For "registry\HKLM\SOFTWARE\WOW6432Node\...\Run", kUser fails
    // on the hive, kMachine fails on the path, and kMachine32 matches.
    for (RunKey key : kRunKeys) {
      if (in_machine_hive(key) == (label == "HKLM") &&
          names_key_or_its_disabled(path, run_key_path(key))) {
        return Place{Place::Kind::kRunValue, key};
      }
    }
    return std::nullopt;
  }
  if (auto folder = after(location, kFolderTag)) {
    // Without a known Startup folder no shortcut place can be accepted, and a relative folder is
    // refused before any comparison.
    if (!startup_folder || !sys::is_fully_qualified(*folder)) return std::nullopt;
    const std::string given = sys::comparable_path(*folder);
    if (given == sys::comparable_path(*startup_folder) ||
        given == sys::comparable_path(join_path(*startup_folder, kDisabled))) {
      return Place{Place::Kind::kShortcut};
    }
    return std::nullopt;
  }
  const std::string services = std::string(sys::kServicesKeyPath) + "\\";
  // Any service name is accepted, but the bare prefix with nothing after it is not.
  if (starts_with_ignoring_ascii_case(location, services) && location.size() > services.size()) {
    return Place{Place::Kind::kService};
  }
  return std::nullopt;
}

bool is_shortcut_name(std::string_view name) {
  // At least one character must come before ".lnk", which is compared case-sensitively. Backslash,
  // slash and colon are among the refused characters, which keeps out folder parts and streams.
  if (name.size() <= 4 || !name.ends_with(".lnk")) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool approval_says_off(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  // A mark of another type or length never counts as off, so only a well-formed mark switches an
  // item off.
  return type == kRegBinary && data.size() == kApprovalOn.size() && (data[0] & 1) != 0;
}

}  // namespace keldrin::startup
