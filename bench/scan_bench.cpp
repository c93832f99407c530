// Times the installed-software scan against two walks of the same install folders, in one run:
// the bare batched walk the scan is built on (the floor) and a std::filesystem walk (what a
// straightforward implementation would do).
//   keldrin-scan-bench <folder holding one subfolder per program> [rounds]
// Registers one program per subfolder under HKCU for the duration of the run.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/inventory.h"
#include "system/files.h"
#include "system/registry.h"
#include "system/wide.h"

namespace {

using keldrin::bench::median;
using keldrin::bench::seconds;
using keldrin::sys::to_wide;

constexpr const wchar_t* kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::uint64_t filesystem_walk(const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  std::uint64_t bytes = 0;
  for (const std::string& folder : folders) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(to_wide(folder)), ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code size_ec;
      if (it->is_regular_file(size_ec)) {
        const auto size = it->file_size(size_ec);
        if (!size_ec) bytes += size;
      }
    }
  }
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: keldrin-scan-bench <root> [rounds]\n");
    return 2;
  }
  const std::string root = keldrin::sys::from_wide(argv[1]);
  const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;

  std::vector<std::string> folders;
  auto entries = keldrin::sys::list_directory(root);
  if (!entries) {
    std::fprintf(stderr, "cannot list %s\n", root.c_str());
    return 1;
  }
  for (const auto& e : *entries) {
    if (e.is_directory) folders.push_back(root + "\\" + e.name);
  }
  std::vector<std::wstring> keys;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::wstring key = std::wstring(kUninstall) + L"\\KeldrinBench" + std::to_wstring(i);
    HKEY h;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                      nullptr);
    const std::wstring name = L"Bench Program " + std::to_wstring(i);
    const std::wstring location = to_wide(folders[i]);
    ::RegSetValueExW(h, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                     static_cast<DWORD>((name.size() + 1) * 2));
    ::RegSetValueExW(h, L"InstallLocation", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(location.c_str()),
                     static_cast<DWORD>((location.size() + 1) * 2));
    ::RegCloseKey(h);
    keys.push_back(key);
  }

  std::uint64_t files = 0, scan_bytes = 0, bare_bytes = 0, fs_bytes = 0;
  files = keldrin::bench::bare_walk(folders).files;  // warms the caches once for all three
  std::vector<double> scan_t, bare_t, fs_t;
  for (int r = 0; r < rounds; ++r) {
    scan_t.push_back(seconds([&] {
      scan_bytes = 0;
      for (const auto& e : keldrin::scan_software()) scan_bytes += e.size_bytes.value_or(0);
    }));
    bare_t.push_back(seconds([&] { bare_bytes = keldrin::bench::bare_walk(folders).bytes; }));
    fs_t.push_back(seconds([&] { fs_bytes = filesystem_walk(folders); }));
  }
  for (const std::wstring& key : keys) ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());

  const double scan = median(scan_t), bare = median(bare_t), fsw = median(fs_t);
  std::printf("programs %zu, files %llu, bytes %llu (walks agree: %s)\n", folders.size(),
              static_cast<unsigned long long>(files), static_cast<unsigned long long>(bare_bytes),
              scan_bytes == bare_bytes && fs_bytes == bare_bytes ? "yes" : "NO");
  std::printf("median of %d rounds: scan %.3f s, bare walk %.3f s, std::filesystem walk %.3f s\n",
              rounds, scan, bare, fsw);
  std::printf("scan / bare walk = %.2f (goal <= 1.20)\n", scan / bare);
  std::printf("std::filesystem / scan = %.2f (goal >= 2.00)\n", fsw / scan);
  return scan_bytes == bare_bytes && fs_bytes == bare_bytes ? 0 : 1;
}
