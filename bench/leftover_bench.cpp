// Times the leftover scan against a bare batched walk of the folders it finds, in one run: the
// walk is the floor (every matching folder must be walked to total its size); what the scan adds
// on top is the listing of the roots, the matching, and the registry, service and task sources.
//   keldrin-leftover-bench <program name> [rounds]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "leftovers/scanner.h"
#include "system/files.h"
#include "system/wide.h"

using keldrin::bench::median;
using keldrin::bench::seconds;

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: keldrin-leftover-bench <program name> [rounds]\n");
    return 2;
  }
  keldrin::SoftwareEntry entry;
  entry.name = keldrin::sys::from_wide(argv[1]);
  const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;

  // The folders the scan finds are the ones the baseline walks.
  std::vector<std::string> folders;
  for (const keldrin::LeftoverItem& item : keldrin::scan_leftovers(entry).items) {
    if (item.category != keldrin::LeftoverCategory::kFile) continue;
    if (auto m = keldrin::sys::metadata(item.path); m && m->is_directory) {
      folders.push_back(item.path);
    }
  }
  if (folders.empty()) {
    std::fprintf(stderr, "the scan found no folders for %s\n", entry.name.c_str());
    return 1;
  }

  std::uint64_t files = 0, scan_bytes = 0, bare_bytes = 0;
  std::size_t items = 0;
  std::vector<double> scan_t, bare_t;
  for (int r = 0; r < rounds; ++r) {
    scan_t.push_back(seconds([&] {
      const keldrin::LeftoverScanResult result = keldrin::scan_leftovers(entry);
      scan_bytes = result.total_size;
      items = result.items.size();
    }));
    bare_t.push_back(seconds([&] {
      const auto totals = keldrin::bench::bare_walk(folders);
      files = totals.files;
      bare_bytes = totals.bytes;
    }));
  }

  const double scan = median(scan_t), bare = median(bare_t);
  std::printf("folders %zu, items %zu, files %llu, bytes %llu (scan and walk agree: %s)\n",
              folders.size(), items, static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(bare_bytes), scan_bytes == bare_bytes ? "yes" : "NO");
  std::printf("median of %d rounds: scan_leftovers %.3f s, bare batched walk %.3f s\n", rounds,
              scan, bare);
  std::printf("scan_leftovers / bare walk = %.2f (goal <= 1.20)\n", scan / bare);
  return scan_bytes == bare_bytes ? 0 : 1;
}
