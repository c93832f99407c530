#include "system/protected_paths.h"

#include <array>
#include <optional>

#include "base/ascii.h"
#include "base/unicode.h"

namespace keldrin::sys {
namespace {

// Folders that every profile has, whoever the user (the current user's may also be redirected;
// those are listed by the caller).
constexpr std::array<std::string_view, 19> kProfileFolders = {
    "appdata",    "desktop",   "documents",    "downloads", "music",    "pictures",   "videos",
    "favorites",  "links",     "saved games",  "searches",  "contacts", "3d objects", "onedrive",
    "start menu", "templates", "my documents", "cookies",   "recent"};
constexpr std::array<std::string_view, 3> kAppDataFolders = {"local", "locallow", "roaming"};
// In a drive's root: the boot manager and its data, the recovery environment, the system's own
// folder for restore points, and the memory's page and sleep files.
constexpr std::array<std::string_view, 9> kBootEntries = {
    "bootmgr",      "bootnxt",      "boot",        "efi", "recovery", "system volume information",
    "pagefile.sys", "hiberfil.sys", "swapfile.sys"};

bool is_root(std::string_view path) {
  if (path.size() == 3 && path[1] == ':' && path[2] == '\\') return true;  // "c:\"
  if (path.size() == 2 && path[1] == ':') return true;                     // "c:"
  if (path.starts_with("\\\\")) {
    // "\\server" or "\\server\share"
    const std::size_t server_end = path.find('\\', 2);
    if (server_end == std::string_view::npos) return true;
    return path.find('\\', server_end + 1) == std::string_view::npos;
  }
  return false;
}

bool is_at_or_above(std::string_view candidate, std::string_view folder) {
  if (candidate == folder) return true;
  if (!folder.starts_with(candidate)) return false;
  return candidate.ends_with('\\') || folder[candidate.size()] == '\\';
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// "\\host\x$\rest" as "x:\rest" when the host is this machine (an administrative share).
std::string local_share_as_drive(std::string_view comparable, const CriticalFolders& critical) {
  if (!comparable.starts_with("\\\\")) return std::string(comparable);
  const std::size_t host_end = comparable.find('\\', 2);
  if (host_end == std::string_view::npos) return std::string(comparable);
  const std::string_view host = comparable.substr(2, host_end - 2);
  const std::string_view rest = comparable.substr(host_end + 1);
  if (rest.size() < 2 || !is_ascii_letter(rest[0]) || rest[1] != '$' ||
      (rest.size() > 2 && rest[2] != '\\')) {
    return std::string(comparable);
  }
  bool local = false;
  for (const std::string& name : critical.local_hosts) local = local || name == host;
  if (!local) return std::string(comparable);
  std::string drive{rest[0], ':', '\\'};
  if (rest.size() > 3) drive += rest.substr(3);
  return drive;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// Keys Windows and other programs depend on, in the comparable form of comparable_key().
constexpr std::array<std::string_view, 15> kProtectedSoftwareKeys = {
    "software\\microsoft\\windows\\currentversion\\uninstall",
    "software\\microsoft\\windows\\currentversion\\run",
    "software\\classes",
    "software\\policies",
    "software\\clients",
    "software\\registeredapplications",
    "software\\microsoft\\windows nt\\currentversion\\schedule\\taskcache",
    "software\\microsoft\\windows nt\\currentversion\\winlogon",
    // The 32-bit view's twins, which are keys or links of their own.
    "software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall",
    "software\\wow6432node\\microsoft\\windows\\currentversion\\run",
    "software\\wow6432node\\classes",
    "software\\wow6432node\\policies",
    "software\\wow6432node\\clients",
    "software\\wow6432node\\registeredapplications",
    "software\\wow6432node\\microsoft\\windows nt\\currentversion\\winlogon",
};

// Single backslashes, none at either end, folded as the registry compares names.
std::string comparable_key(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return fold_name(out);
}

// "system\\currentcontrolset" or "system\\controlsetNNN": the part of `key` after it, or nothing.
std::optional<std::string_view> below_control_set(std::string_view key) {
  constexpr std::string_view kSystem = "system\\";
  if (!key.starts_with(kSystem)) return std::nullopt;
  std::string_view rest = key.substr(kSystem.size());
  const std::string_view set = rest.substr(0, rest.find('\\'));
  bool numbered = set.starts_with("controlset") && set.size() > 10;
  for (std::size_t i = 10; numbered && i < set.size(); ++i) numbered = is_ascii_digit(set[i]);
  if (set != "currentcontrolset" && !numbered) return std::nullopt;
  rest.remove_prefix(set.size());
  return rest.empty() ? rest : rest.substr(1);
}

// Names that Windows takes for devices wherever they stand in a path, with or without an
// extension ("nul.txt" is NUL too).
bool is_device_name(std::string_view component) {
  std::string base = fold_name(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"}) {
    if (base == device) return true;
  }
  if (base.size() < 4 || !(base.starts_with("com") || base.starts_with("lpt"))) return false;
  const std::string_view number = std::string_view(base).substr(3);
  // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits ¹ ² ³ (and 0, as the
  // system's own check has it).
  return (number.size() == 1 && is_ascii_digit(number[0])) || number == "\u00b9" ||
         number == "\u00b2" || number == "\u00b3";
}

// One name of a path: not empty, not "." or "..", no character the system strips or reads
// otherwise (a trailing dot or space; ':' opens a stream; wildcards), no device name.
bool is_clean_component(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') {
    return false;
  }
  for (const char c : name) {
    if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
        c == '/') {
      return false;
    }
  }
  return !is_device_name(name);
}

bool has_control_character(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Calls `each` with the names of `text` between backslashes (and slashes, when `slashes`), from
// `start`; false as soon as one call is. A separator at the very end ends the last name.
template <class Each>
bool all_components(std::string_view text, std::size_t start, bool slashes, Each each) {
  const auto separator = [slashes](char c) { return c == '\\' || (slashes && c == '/'); };
  std::size_t begin = start;
  for (std::size_t i = start; i <= text.size(); ++i) {
    if (i < text.size() && !separator(text[i])) continue;
    if (i == text.size() && begin == i && i > start) break;  // a separator at the very end
    if (!each(text.substr(begin, i - begin))) return false;
    begin = i + 1;
  }
  return true;
}

}  // namespace

bool is_strictly_below(std::string_view candidate, std::string_view folder) {
  return !folder.empty() && candidate != folder && is_at_or_above(folder, candidate);
}

bool is_protected_key(std::string_view path) {
  const std::string key = comparable_key(path);
  if (key.empty()) return true;
  for (std::string_view protected_key : kProtectedSoftwareKeys) {
    if (is_at_or_above(key, protected_key)) return true;
  }
  if (key == "system") return true;
  if (const auto rest = below_control_set(key)) {
    // One service's key can be a program's leftover; nothing below Control is.
    if (rest->empty() || is_at_or_above(*rest, "services")) return true;
    if (is_at_or_above("control", *rest)) return true;
  }
  return is_at_or_above("system\\setup", key);
}

bool is_clean_path(std::string_view path) {
  if (!is_fully_qualified(path) || has_control_character(path)) return false;
  const bool extended = path.starts_with("\\\\?\\");
  std::size_t root = 0;
  if (path.starts_with("\\\\?\\UNC\\")) {
    root = 8;  // the server and the share are names like any other
  } else if (!extended && (path[0] == '\\' || path[0] == '/')) {
    root = 2;
  } else {
    root = (extended ? 4 : 0) + 3;  // "X:\"
    if (path.size() < root || !is_ascii_letter(path[root - 3]) || path[root - 2] != ':' ||
        (path[root - 1] != '\\' && (extended || path[root - 1] != '/'))) {
      return false;
    }
  }
  // The extended form is taken literally: a slash there is part of a name, not a separator.
  return all_components(path, root, !extended, is_clean_component);
}

bool is_clean_key_path(std::string_view path) {
  if (path.empty() || has_control_character(path)) return false;
  return all_components(path, 0, false, [](std::string_view name) { return !name.empty(); });
}

bool is_clean_task_path(std::string_view path) {
  if (!path.starts_with('\\') || has_control_character(path) || path.find('/') != path.npos) {
    return false;
  }
  // Windows' own tasks.
  if (fold_name(path).starts_with("\\microsoft\\")) return false;
  return all_components(path, 1, false, is_clean_component);
}

bool is_fully_qualified(std::string_view path) {
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2])) {
    return true;
  }
  if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1])) {
    // "\\?\C:\..." is taken literally by the system; "\\.\" is the device namespace.
    if (path.starts_with("\\\\?\\")) return path.size() > 4;
    const bool device = path[2] == '.' && (path.size() == 3 || is_separator(path[3]));
    return !device && path[2] != '?' && !is_separator(path[2]);
  }
  return false;
}

std::string comparable_path(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  if (p.starts_with("\\\\?\\UNC\\")) {
    p = "\\\\" + p.substr(8);
  } else if (p.starts_with("\\\\?\\") || p.starts_with("\\\\.\\")) {
    p = p.substr(4);
  }
  std::string out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Keep the two leading separators of a share path; collapse all others.
    if (p[i] == '\\' && !out.empty() && out.back() == '\\' && i > 1) continue;
    out.push_back(p[i]);
  }
  while (out.size() > 1 && out.back() == '\\' && !(out.size() == 3 && out[1] == ':'))
    out.pop_back();
  return fold_name(out);
}

bool is_critical_folder(std::string_view path, const CriticalFolders& critical) {
  const std::string local = local_share_as_drive(path, critical);
  const std::string_view comparable = local;
  if (comparable.empty() || is_root(comparable)) return true;
  if (comparable.size() > 3 && comparable[1] == ':' && comparable[2] == '\\') {
    // What a drive's root holds to start Windows and to recover it, and everything below.
    const std::string_view top = comparable.substr(3, comparable.find('\\', 3) - 3);
    if (listed(kBootEntries, top)) return true;
  }
  for (const std::string& folder : critical.exact) {
    if (!folder.empty() && is_at_or_above(comparable, folder)) return true;
  }
  if (!critical.windows.empty() && is_at_or_above(critical.windows, comparable) &&
      !is_strictly_below(comparable, critical.windows_temp)) {
    return true;
  }
  if (!critical.users.empty() && comparable.starts_with(critical.users) &&
      comparable.size() > critical.users.size() && comparable[critical.users.size()] == '\\') {
    // The parts below the profiles folder: profile, profile\known, profile\appdata\known.
    std::vector<std::string_view> parts;
    std::string_view rest = comparable.substr(critical.users.size() + 1);
    while (!rest.empty()) {
      const std::size_t slash = rest.find('\\');
      parts.push_back(rest.substr(0, slash));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (parts.size() == 1) return true;
    if (parts.size() == 2 && listed(kProfileFolders, parts[1])) return true;
    if (parts.size() == 3 && parts[1] == "appdata" && listed(kAppDataFolders, parts[2]))
      return true;
  }
  return false;
}

}  // namespace keldrin::sys
