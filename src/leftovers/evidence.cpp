/*
 * Builds the reason sentences shown with each leftover and collects found items in FoundItems.
 * add() merges repeats of one category and path, compared as Windows compares paths: it keeps the
 * greater confidence and appends only reasons not yet present, in first-seen order. take() then
 * writes confidence, reasons and program_installed onto each item, in the order the items were
 * first added.
 */
#include "leftovers/evidence.h"

#include <algorithm>

#include "base/ascii.h"
#include "system/protected_paths.h"

namespace keldrin {

bool is_at_or_below(std::string_view path, std::string_view folder) {
  // An empty folder matches no path at all.
  if (folder.empty()) return false;
  const std::string a = sys::comparable_path(path);
  const std::string b = sys::comparable_path(folder);
  // Both sides are folded by comparable_path first. The folder itself counts, as does anything
  // strictly below it.
  return a == b || sys::is_strictly_below(a, b);
}

std::string keyword_reason(const NameMatch& match, std::string_view where) {
  std::string out;
  if (match.exact) {
    out = "名称与程序名相同";
  } else {
    out = "名称含关键词";
    for (const std::string& keyword : match.keywords) out += "「" + keyword + "」";
    // An exact name match gives one fixed sentence. Otherwise each keyword follows in corner
    // brackets, with a note appended for low confidence.
    if (match.confidence == Confidence::kLow) out += "(仅为词的一部分)";
  }
  if (!where.empty()) out += "，位于 " + std::string(where);
  return out;
}

std::string install_location_reason(std::string_view location) {
  return "程序的安装目录: " + std::string(location);
}

std::string inside_install_location_reason(std::string_view location) {
  return "位于程序的安装目录中: " + std::string(location);
}

std::string service_program_reason(std::string_view program) {
  return "服务运行的程序: " + std::string(program);
}

std::string task_program_reason(std::string_view program) {
  return "计划任务运行的程序: " + std::string(program);
}

std::string shortcut_target_reason(std::string_view target) {
  return "快捷方式指向: " + std::string(target);
}

std::string still_installed_reason() {
  return "该程序仍登记为已安装，此项可能是它正在使用的数据";
}

std::string missing_location_reason(std::string_view location) {
  return "登记的安装目录已不存在: " + std::string(location);
}

// Example: kFile is the first enumerator, so a file's key is 0| followed by its folded path. The
// prefix keeps a file and a registry entry of one spelling apart.
std::string FoundItems::key(LeftoverCategory category, std::string_view path) {
  // Paths compare as Windows compares them; registry paths too, by the same folding.
  return std::to_string(static_cast<int>(category)) + "|" + sys::comparable_path(path);
}

void FoundItems::add(LeftoverItem item, Confidence confidence, std::vector<std::string> reasons) {
  const std::string k = key(item.category, item.path);
  if (const auto at = index_.find(k); at != index_.end()) {
    Found& found = items_[at->second];
    found.confidence = std::max(found.confidence, confidence);
    for (std::string& reason : reasons) {
      if (std::find(found.reasons.begin(), found.reasons.end(), reason) == found.reasons.end()) {
        found.reasons.push_back(std::move(reason));
      }
    }
    return;
  }
  // The index stores the item's position in items_, which stays valid because items_ only grows.
  index_.emplace(k, items_.size());
  items_.push_back({std::move(item), confidence, std::move(reasons)});
}

bool FoundItems::contains(LeftoverCategory category, std::string_view path) const {
  return index_.contains(key(category, path));
}

std::vector<LeftoverItem> FoundItems::take(bool program_installed) && {
  std::vector<LeftoverItem> out;
  out.reserve(items_.size());
  for (Found& found : items_) {
    // The still-installed sentence goes after every other reason. The && qualifier marks that
    // reasons and items are moved out.
    if (program_installed) found.reasons.push_back(still_installed_reason());
    found.item.confidence = std::string(confidence_text(found.confidence));
    found.item.reasons = std::move(found.reasons);
    found.item.program_installed = program_installed;
    out.push_back(std::move(found.item));
  }
  return out;
}

}  // namespace keldrin
