#include "monitor/diff.h"

#include "base/unicode.h"

namespace keldrin {
namespace {

// The entries of `after` that `before` lacks, names compared as Windows compares them. An entry
// whose case changed (a folder renamed from "acme" to "Acme") is the same entry: were it listed,
// undoing would delete what was there before. Such an entry can only be among those of `before`
// that `after` lacks exactly, which are few, so only those are folded.
std::vector<std::string> added(const StringSet& before, const StringSet& after) {
  StringSet vanished;
  for (std::string_view entry : before) {
    if (!after.contains(entry)) vanished.insert(fold_name(entry));
  }
  std::vector<std::string> out;
  for (std::string_view entry : after) {
    if (before.contains(entry)) continue;
    if (!vanished.empty() && vanished.contains(fold_name(entry))) continue;
    out.emplace_back(entry);
  }
  return out;
}

}  // namespace

SnapshotDiff compute_diff(const SystemSnapshot& before, const SystemSnapshot& after) {
  return {added(before.files, after.files), added(before.registry_keys, after.registry_keys)};
}

}  // namespace keldrin
