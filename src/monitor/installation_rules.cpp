/*
 * Builds an installation's listed name from its registrations' display names, and drops from a
 * path list everything inside one folder, comparing folded names.
 */
#include "monitor/installation_rules.h"

#include <algorithm>

#include "base/unicode.h"

namespace keldrin {

std::optional<std::string> installation_name(const std::vector<std::string>& display_names) {
  constexpr std::size_t kShown = 3;
  std::vector<std::string_view> shown;
  for (const std::string& name : display_names) {
    if (shown.size() == kShown) break;
    // Duplicates are compared exactly, so two names differing only in case both count toward the
    // three.
    if (name.empty() || std::find(shown.begin(), shown.end(), name) != shown.end()) continue;
    shown.push_back(name);
  }
  if (shown.empty()) return std::nullopt;
  std::string joined(shown.front());
  for (std::size_t i = 1; i < shown.size(); ++i) {
    joined += "、";
    joined += shown[i];
  }
  return joined;
}

void remove_within(std::vector<std::string>& paths, std::string_view folder) {
  std::string root = fold_name(folder);
  while (!root.empty() && root.back() == '\\') root.pop_back();
  // An empty folder, or one of only backslashes, removes nothing rather than every path.
  if (root.empty()) return;
  std::erase_if(paths, [&](const std::string& path) {
    const std::string folded = fold_name(path);
    // The boundary check keeps "C:\App" from removing "C:\Apple".
    return folded.starts_with(root) &&
           (folded.size() == root.size() || folded[root.size()] == '\\');
  });
}

}  // namespace keldrin
