/*
 * Classifies entries as system components, orders the list, and tells repeated registrations of
 * one program apart from separate copies.
 */
#include "commands/inventory_rules.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/unicode.h"
#include "system/protected_paths.h"

namespace keldrin {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

bool is_system_component(std::string_view name) {
  // "KB" and the words are matched with case, so "Security Update for X (KB123)" counts while "kb
  // update" does not.
  if (contains(name, "KB") &&
      (contains(name, "Update") || contains(name, "Security") || contains(name, "Rollup"))) {
    return true;
  }
  // Only "driver" ignores case; the vendor names below are case-sensitive substrings anywhere in
  // the name.
  if (contains(to_lower(name), "driver")) return true;
  for (std::string_view vendor : {"Realtek", "Intel", "NVIDIA", "AMD"}) {
    if (contains(name, vendor)) return true;
  }
  return false;
}

void sort_software(std::vector<SoftwareEntry>& entries) {
  // std::string compares as unsigned bytes (char_traits<char>::lt), which is UTF-8 order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SoftwareEntry& a, const SoftwareEntry& b) {
                     // A system entry sorts before a non-system one whatever their names.
                     if (a.is_system != b.is_system) return a.is_system;
                     return a.name < b.name;
                   });
}

bool SeenPrograms::first(std::string_view name, std::optional<std::string_view> install_location) {
  // Quotes are removed and the location made comparable, so "\"C:\App\"" and "C:\App" count as one
  // folder.
  std::string location(without_quotes(install_location.value_or("")));
  location = location.empty() ? std::string() : sys::comparable_path(location);
  auto found = seen_.find(name);
  if (found == seen_.end()) {
    seen_.emplace(std::string(name), std::vector<std::string>{std::move(location)});
    return true;
  }
  std::vector<std::string>& locations = found->second;
  for (const std::string& listed : locations) {
    // An empty location on either side counts as the same program: a registration without a folder
    // never differs from one that has one.
    if (listed.empty() || location.empty() || listed == location) return false;
  }
  locations.push_back(std::move(location));
  return true;
}

}  // namespace keldrin
