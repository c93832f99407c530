#include "system/protected_paths.h"

#include <array>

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
constexpr std::array<std::string_view, 12> kProtectedKeys = {
    "software\\microsoft\\windows\\currentversion\\uninstall",
    "software\\microsoft\\windows\\currentversion\\run",
    "software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall",
    "software\\wow6432node\\microsoft\\windows\\currentversion\\run",
    "software\\classes",
    "software\\policies",
    "software\\clients",
    "software\\registeredapplications",
    "software\\microsoft\\windows nt\\currentversion\\schedule\\taskcache",
    "system\\currentcontrolset\\services",
    // The same keys as the registry's own links reach them.
    "software\\wow6432node\\classes",
    "system\\controlset001\\services",
};

// Lower case, single backslashes, none at either end: the registry's own reading of a path.
std::string comparable_key(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return to_lower(out);
}

}  // namespace

bool is_strictly_below(std::string_view candidate, std::string_view folder) {
  return !folder.empty() && candidate != folder && is_at_or_above(folder, candidate);
}

bool is_protected_key(std::string_view path) {
  const std::string key = comparable_key(path);
  if (key.empty()) return true;
  for (std::string_view protected_key : kProtectedKeys) {
    if (is_at_or_above(key, protected_key)) return true;
  }
  return false;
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
  return to_lower(out);
}

bool is_critical_folder(std::string_view path, const CriticalFolders& critical) {
  const std::string local = local_share_as_drive(path, critical);
  const std::string_view comparable = local;
  if (comparable.empty() || is_root(comparable)) return true;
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
