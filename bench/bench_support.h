// What every benchmark here needs: a stopwatch, the median of its rounds, and the floor most of
// them are measured against, a bare batched walk of folders.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "system/files.h"

namespace keldrin::bench {

template <class Fn>
double seconds(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct WalkTotals {
  std::uint64_t entries = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// The floor: listing every folder, batched, building each path, nothing else.
inline WalkTotals bare_walk(const std::vector<std::string>& folders) {
  WalkTotals totals;
  for (const std::string& folder : folders) {
    sys::walk_tree(folder, sys::LinkPolicy::kSkip, [&](const sys::WalkEntry& e) {
      ++totals.entries;
      if (!e.is_directory && !e.is_link) {
        ++totals.files;
        totals.bytes += e.length;
      }
    });
  }
  return totals;
}

}  // namespace keldrin::bench
