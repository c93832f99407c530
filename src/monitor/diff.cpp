#include "monitor/diff.h"

namespace keldrin {
namespace {

std::vector<std::string> added(const StringSet& before, const StringSet& after) {
  std::vector<std::string> out;
  for (std::string_view entry : after) {
    if (!before.contains(entry)) out.emplace_back(entry);
  }
  return out;
}

}  // namespace

SnapshotDiff compute_diff(const SystemSnapshot& before, const SystemSnapshot& after) {
  return {added(before.files, after.files), added(before.registry_keys, after.registry_keys)};
}

}  // namespace keldrin
