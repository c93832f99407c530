// Times the installed-software scan against two walks of the same install folders, in one run:
// the bare batched walk the scan is built on (the floor) and a std::filesystem walk (what a
// straightforward implementation would do). Then the page's way, through the commands: the list
// without sizes (list_software) against the full scan_software command, and the list with every
// size measured (measure_sizes in batches of 20, one after the other) against the bare walk.
//   keldrin-scan-bench <folder holding one subfolder per program> [rounds]
// Registers one program per subfolder under HKCU for the duration of the run.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "backend/command_table.h"
#include "bench_support.h"
#include "commands/dispatcher.h"
#include "commands/inventory.h"
#include "system/files.h"
#include "system/registry.h"
#include "system/wide.h"
#include "update/settings.h"

namespace {

using keldrin::bench::median;
using keldrin::bench::seconds;
using keldrin::sys::to_wide;
namespace json = keldrin::json;

// As many locations as the page sends in one measure_sizes call.
constexpr std::size_t kBatch = 20;

// The answer's text of one command of the program's table, as the front end writes it; a task
// answers from a thread of its own.
std::string command_text(const keldrin::Dispatcher& dispatcher, const char* name,
                         const json::value& args) {
  auto promise = std::make_shared<std::promise<keldrin::Answer>>();
  std::future<keldrin::Answer> done = promise->get_future();
  dispatcher.dispatch(name, args,
                      [promise](keldrin::Answer answer) { promise->set_value(std::move(answer)); });
  if (done.wait_for(std::chrono::minutes(10)) != std::future_status::ready) {
    std::fprintf(stderr, "%s gave no answer within 10 minutes\n", name);
    std::exit(1);
  }
  const keldrin::Answer answer = done.get();
  if (!answer.ok) {
    std::fprintf(stderr, "%s failed: %s\n", name, answer.error.c_str());
    std::exit(1);
  }
  return answer.value_text();
}

// The install locations of a list's answer, in its order: what the page measures.
std::vector<std::string> locations_of(const std::string& list_text) {
  std::vector<std::string> locations;
  const json::value list = json::parse(list_text);
  for (const json::value& entry : list.as_array()) {
    if (const json::string* location =
            keldrin::string_field(entry.as_object(), "install_location")) {
      locations.emplace_back(*location);
    }
  }
  return locations;
}

// What the page does until its list is complete: the list, then the sizes of every entry with an
// install location, kBatch at a time, each call after the previous one's answer. The bytes.
std::uint64_t list_then_sizes(const keldrin::Dispatcher& dispatcher) {
  const std::vector<std::string> locations =
      locations_of(command_text(dispatcher, "list_software", json::object()));
  std::uint64_t bytes = 0;
  for (std::size_t start = 0; start < locations.size(); start += kBatch) {
    json::array batch;
    for (std::size_t i = start; i < std::min(start + kBatch, locations.size()); ++i) {
      batch.emplace_back(json::string(locations[i]));
    }
    const std::string sizes =
        command_text(dispatcher, "measure_sizes", json::object{{"locations", std::move(batch)}});
    const json::value answer = json::parse(sizes);
    for (const json::value& size : answer.as_array()) bytes += size.to_number<std::uint64_t>();
  }
  return bytes;
}

const char* verdict(bool met) {
  return met ? "met" : "NOT met";
}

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

  keldrin::Dispatcher dispatcher;
  keldrin::register_commands(dispatcher, keldrin::update::build_settings());
  // The baseline walks exactly what the page measures: the prefix registers nothing else.
  std::vector<std::string> measured =
      locations_of(command_text(dispatcher, "list_software", json::object()));
  std::vector<std::string> walked = folders;
  std::sort(measured.begin(), measured.end());
  std::sort(walked.begin(), walked.end());
  const bool same_folders = measured == walked;

  std::uint64_t files = 0, scan_bytes = 0, bare_bytes = 0, fs_bytes = 0, command_bytes = 0,
                sized_bytes = 0;
  files = keldrin::bench::bare_walk(folders).files;  // warms the caches once for all of them
  std::vector<double> scan_t, bare_t, fs_t, command_t, list_t, sized_t;
  for (int r = 0; r < rounds; ++r) {
    scan_t.push_back(seconds([&] {
      scan_bytes = 0;
      for (const auto& e : keldrin::scan_software()) scan_bytes += e.size_bytes.value_or(0);
    }));
    bare_t.push_back(seconds([&] { bare_bytes = keldrin::bench::bare_walk(folders).bytes; }));
    fs_t.push_back(seconds([&] { fs_bytes = filesystem_walk(folders); }));
    command_t.push_back(seconds([&] {
      command_bytes = 0;
      const json::value list =
          json::parse(command_text(dispatcher, "scan_software", json::object()));
      for (const json::value& e : list.as_array()) {
        if (const json::value* size = e.as_object().if_contains("size_bytes");
            size && !size->is_null())
          command_bytes += size->to_number<std::uint64_t>();
      }
    }));
    list_t.push_back(seconds([&] { command_text(dispatcher, "list_software", json::object()); }));
    sized_t.push_back(seconds([&] { sized_bytes = list_then_sizes(dispatcher); }));
  }
  for (const std::wstring& key : keys) ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());

  const double scan = median(scan_t), bare = median(bare_t), fsw = median(fs_t);
  const double command = median(command_t), list = median(list_t), sized = median(sized_t);
  const bool agree = scan_bytes == bare_bytes && fs_bytes == bare_bytes &&
                     command_bytes == bare_bytes && sized_bytes == bare_bytes && same_folders;
  std::printf("programs %zu, files %llu, bytes %llu (walks agree: %s)\n", folders.size(),
              static_cast<unsigned long long>(files), static_cast<unsigned long long>(bare_bytes),
              agree ? "yes" : "NO");
  std::printf("median of %d rounds: scan %.3f s, bare walk %.3f s, std::filesystem walk %.3f s\n",
              rounds, scan, bare, fsw);
  std::printf("scan / bare walk = %.2f (goal <= 1.20): %s\n", scan / bare,
              verdict(scan / bare <= 1.2));
  std::printf("std::filesystem / scan = %.2f (goal >= 2.00): %s\n", fsw / scan,
              verdict(fsw / scan >= 2.0));
  std::printf(
      "commands, median of %d rounds: scan_software %.3f s, list_software %.3f s, list_software "
      "+ measure_sizes by %zu %.3f s\n",
      rounds, command, list, kBatch, sized);
  std::printf("list can be drawn: list_software / scan_software = %.3f (goal <= 0.10): %s\n",
              list / command, verdict(list / command <= 0.1));
  std::printf(
      "sizes complete: (list_software + measure_sizes) / bare walk = %.2f (goal <= 1.20): %s\n",
      sized / bare, verdict(sized / bare <= 1.2));
  return agree ? 0 : 1;
}
