// What the leftover scan says about each item it offers: the reasons and the confidence, the
// program a service starts, which folder a path lies in, and one item per thing found however
// many ways it was found (pure logic, tested natively).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/records.h"
#include "leftovers/keywords.h"

namespace keldrin {

// Whether `path` is `folder` or lies inside it, compared as Windows compares paths. Nothing lies
// in the empty folder.
bool is_at_or_below(std::string_view path, std::string_view folder);

// The reasons, one sentence each.
std::string keyword_reason(const NameMatch& match, std::string_view where);
std::string install_location_reason(std::string_view location);
std::string inside_install_location_reason(std::string_view location);
std::string service_program_reason(std::string_view program);
std::string task_program_reason(std::string_view program);
std::string shortcut_target_reason(std::string_view target);
std::string still_installed_reason();
std::string missing_location_reason(std::string_view location);

// The scan's items in the order found, one per thing: finding the same path again (an install
// location that is also a folder in Program Files) adds its reasons to the first, and keeps the
// higher confidence.
class FoundItems {
 public:
  void add(LeftoverItem item, Confidence confidence, std::vector<std::string> reasons);
  bool contains(LeftoverCategory category, std::string_view path) const;
  // Every item marked as belonging to a program that is still installed, or not.
  std::vector<LeftoverItem> take(bool program_installed) &&;

 private:
  struct Found {
    LeftoverItem item;
    Confidence confidence;
    std::vector<std::string> reasons;
  };
  static std::string key(LeftoverCategory category, std::string_view path);
  std::vector<Found> items_;
  std::map<std::string, std::size_t> index_;
};

}  // namespace keldrin
