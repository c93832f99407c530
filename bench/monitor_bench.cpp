// Times the install monitor against baselines measured in the same run, and checks that it
// answers what the slow ways answer:
//   - the snapshot against a bare batched walk of the same roots (the floor) and against
//     opening every entry to ask for its final path (the straightforward way), with identical
//     output;
//   - keldrin-cli monitor_take_snapshot, JSON written to a file, against the bare walk;
//   - the comparison of two snapshots of 300,000 paths, a page's request in and its answer out
//     through the bridge, against a bare parse of both snapshots;
//   - the peak memory of taking a snapshot of 300,000 entries and writing its answer, against
//     the UTF-8 bytes of its paths.
//   keldrin-monitor-bench <folder with the extra 100,000 entries> [rounds]
// The 200,000-entry tree lies below one of the snapshot's roots (bench/run-monitor makes both).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <vector>

#include "app/bridge.h"
#include "app/command_runner.h"
#include "backend/command_table.h"
#include "bench_support.h"
#include "commands/json_write.h"
#include "monitor/snapshot.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/wide.h"
#include "update/settings.h"

// Every allocation of the program is counted, so the memory figure is what the snapshot and its
// answer really hold, allocation headers included.
namespace {

constexpr std::size_t kHeader = 16;  // keeps the block aligned as new must
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size + kHeader));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::size_t live = g_live += size + kHeader;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return block + kHeader;
}

void counted_free(void* p) {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  g_live -= *reinterpret_cast<std::size_t*>(block) + kHeader;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return counted_alloc(size);
}
void* operator new[](std::size_t size) {
  return counted_alloc(size);
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_free(p);
}

namespace {

using namespace keldrin;
using bench::bare_walk;
using bench::median;
using bench::seconds;

// The snapshot's file roots, as take_snapshot() finds them.
std::vector<std::string> roots() {
  std::vector<std::string> out;
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "ProgramData"}) {
    if (auto value = sys::environment_variable(name)) out.push_back(*value);
  }
  out.emplace_back("C:\\Program Files");
  out.emplace_back("C:\\Program Files (x86)");
  return out;
}

// The straightforward way: every entry opened and asked for its final path, a link named by its
// folder's final path and its own name and never entered, folders entered by their listed path,
// none twice.
StringSet per_entry_walk(const std::vector<std::string>& folders) {
  StringSet out;
  StringSet entered;
  struct Folder {
    std::string listed;
    std::string canonical;
  };
  std::vector<Folder> pending;
  for (const std::string& root : folders) {
    auto canonical = sys::canonical_path(root);
    if (canonical && entered.insert(*canonical)) pending.push_back({root, *canonical});
  }
  while (!pending.empty()) {
    const Folder folder = std::move(pending.back());
    pending.pop_back();
    auto entries = sys::list_directory(folder.listed);
    if (!entries) continue;
    for (const sys::DirEntry& entry : *entries) {
      const std::string path = folder.listed + "\\" + entry.name;
      if (entry.is_link) {
        out.insert(folder.canonical + "\\" + entry.name);
        continue;
      }
      auto canonical = sys::canonical_path(path);
      if (!canonical) continue;
      out.insert(*canonical);
      if (entry.is_directory && entered.insert(*canonical)) pending.push_back({path, *canonical});
    }
  }
  return out;
}

// Runs keldrin-cli with its standard output in a file; the file's text.
std::string cli_snapshot(const std::string& cli, const std::string& output) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE file = ::CreateFileW(sys::to_wide(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = file;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command = L"\"" + sys::to_wide(cli) + L"\" monitor_take_snapshot";
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(file);
  auto bytes = sys::read_file(output);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A few of the entries one set has and the other lacks, to see why they differ.
void show_difference(const char* a_name, const StringSet& a, const char* b_name,
                     const StringSet& b) {
  int shown = 0;
  for (std::string_view path : a) {
    if (!b.contains(path) && shown++ < 5) {
      std::printf("    only %s: %.*s\n", a_name, static_cast<int>(path.size()), path.data());
    }
  }
  shown = 0;
  for (std::string_view path : b) {
    if (!a.contains(path) && shown++ < 5) {
      std::printf("    only %s: %.*s\n", b_name, static_cast<int>(path.size()), path.data());
    }
  }
}

StringSet files_of(const std::string& snapshot_json) {
  StringSet out;
  auto value = parse_json_text(snapshot_json);
  if (!value || !value->is_object()) return out;
  if (const json::value* files = value->as_object().if_contains("files")) {
    for (const json::value& f : files->as_array()) out.insert(f.as_string());
  }
  return out;
}

// Two snapshots of `count` paths that differ as an installation makes them differ: a few
// hundred entries gone, a few thousand added.
void synthetic_snapshots(std::size_t count, SystemSnapshot& before, SystemSnapshot& after) {
  const auto path = [](std::size_t i) {
    return "\\\\?\\C:\\Program Files\\Vendor " + std::to_string(i % 97) + "\\Product " +
           std::to_string(i % 1013) + "\\lib\\" + std::to_string(i / 1013) + "\\module_" +
           std::to_string(i) + ".dll";
  };
  for (std::size_t i = 0; i < count; ++i) {
    before.files.insert(path(i));
    if (i % 1000 != 7) after.files.insert(path(i));
  }
  for (std::size_t i = count; i < count + count / 100; ++i) after.files.insert(path(i));
  for (std::size_t i = 0; i < 600; ++i) {
    before.registry_keys.insert("SOFTWARE\\Vendor" + std::to_string(i));
    after.registry_keys.insert("SOFTWARE\\Vendor" + std::to_string(i + 3));
  }
}

class NoShell : public app::ShellOps {
 public:
  void run(const std::string&, const json::object&, Done done) override {
    done(Answer::failure("none"));
  }
};

std::string executable_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer, length);
  return sys::from_wide(path.substr(0, path.find_last_of(L"\\/")));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: keldrin-monitor-bench <extra tree> [rounds]\n");
    return 2;
  }
  const std::string extra = sys::from_wide(argv[1]);
  const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  bool same = true;

  // 1 and 2. The snapshot of the roots, which hold the 200,000-entry tree: in this process and
  // through keldrin-cli. Each is timed beside a bare walk, so the ratios hold on a busy machine.
  const std::vector<std::string> folders = roots();
  const auto walked =
      static_cast<std::size_t>(bare_walk(folders).entries);  // warms the caches for all
  const std::string cli = executable_folder() + "\\keldrin-cli.exe";
  const std::string output = *sys::temp_directory() + "keldrin-bench-snapshot.json";
  std::vector<double> snapshot_t, bare_t, cli_t, snapshot_ratio, cli_ratio;
  SystemSnapshot snapshot;
  std::string written;
  for (int r = 0; r < rounds; ++r) {
    snapshot_t.push_back(seconds([&] { snapshot = take_snapshot(); }));
    bare_t.push_back(seconds([&] { bare_walk(folders); }));
    snapshot_ratio.push_back(snapshot_t.back() / bare_t.back());
    cli_t.push_back(seconds([&] { written = cli_snapshot(cli, output); }));
    bare_t.push_back(seconds([&] { bare_walk(folders); }));
    cli_ratio.push_back(cli_t.back() / bare_t.back());
  }
  StringSet opened;
  const double per_entry = seconds([&] { opened = per_entry_walk(folders); });
  const double after_per_entry = seconds([&] { snapshot = take_snapshot(); });
  const bool walk_same = opened == snapshot.files;
  const bool cli_same = files_of(written) == snapshot.files;
  same = same && walk_same && cli_same;
  std::printf("snapshot: %zu entries (bare walk %zu), %zu keys; same as opening every entry: %s\n",
              snapshot.files.size(), walked, snapshot.registry_keys.size(),
              walk_same ? "yes" : "NO");
  if (!walk_same) show_difference("in the snapshot", snapshot.files, "when opened", opened);
  std::printf(
      "  medians of %d rounds: snapshot %.3f s, bare walk %.3f s; opening every entry %.3f s\n",
      rounds, median(snapshot_t), median(bare_t), per_entry);
  std::printf("  snapshot / bare walk = %.2f (goal <= 1.20)\n", median(snapshot_ratio));
  std::printf("  opening every entry / snapshot = %.2f (goal >= 6.00)\n",
              per_entry / after_per_entry);
  std::printf("keldrin-cli monitor_take_snapshot: %.3f s, %zu bytes of JSON; same files: %s\n",
              median(cli_t), written.size(), cli_same ? "yes" : "NO");
  std::printf("  keldrin-cli / bare walk = %.2f (goal <= 1.50)\n", median(cli_ratio));
  ::DeleteFileW(sys::to_wide(output).c_str());
  std::string().swap(written);

  // 3. Comparing two snapshots of 300,000 paths: the page's request in, the answer out.
  {
    SystemSnapshot before, after;
    synthetic_snapshots(300'000, before, after);
    std::string before_text, after_text;
    JsonWriter b(before_text), a(after_text);
    write_json(b, before);
    write_json(a, after);
    const std::string request = R"({"kind":"command","cmd":"monitor_compute_diff","id":1,)"
                                R"("args":{"before":)" +
                                before_text + R"(,"after":)" + after_text + "}}";
    Dispatcher dispatcher;
    register_commands(dispatcher, update::build_settings());
    app::CommandRunner runner;
    NoShell shell;
    app::Bridge bridge(dispatcher, runner, shell);
    std::vector<double> diff_t, parse_t, ratio;
    std::string answer;
    for (int r = 0; r < rounds; ++r) {
      std::string body = request;  // as a transport hands it over
      diff_t.push_back(seconds([&] {
        std::promise<std::string> answered;
        bridge.handle(std::move(body),
                      [&](std::string text) { answered.set_value(std::move(text)); });
        answer = answered.get_future().get();
      }));
      parse_t.push_back(seconds([&] {
        json::value x = json::parse(before_text);
        json::value y = json::parse(after_text);
      }));
      ratio.push_back(diff_t.back() / parse_t.back());
    }
    auto parsed = parse_json_text(answer);
    const std::size_t added = parsed ? parsed->at("value").at("added_files").as_array().size() : 0;
    const bool diff_right = added == 3000;
    same = same && diff_right;
    const double diff = median(diff_t), parse = median(parse_t);
    std::printf(
        "comparison of two snapshots of %zu paths (%zu MiB of JSON): %zu files added (%s)\n",
        before.files.size(), request.size() >> 20, added, diff_right ? "right" : "WRONG");
    std::printf("  median of %d rounds: request to answer %.3f s, bare parse of both %.3f s\n",
                rounds, diff, parse);
    std::printf("  comparison / bare parse = %.2f (goal <= 2.00)\n", median(ratio));
    runner.stop();
  }

  // 4. Memory: a snapshot of 300,000 entries (the extra tree taken as the ProgramData root) and
  // its answer, held as one text (the window and the browser mode) or written out in pieces
  // (keldrin-cli).
  ::SetEnvironmentVariableW(L"ProgramData", sys::to_wide(extra).c_str());
  snapshot = SystemSnapshot();
  opened = StringSet();
  for (bool streamed : {false, true}) {
    const std::size_t base = g_live.load();
    g_peak = base;
    std::size_t paths = 0, entries = 0, text_bytes = 0;
    {
      SystemSnapshot taken = take_snapshot();
      paths = taken.files.text_length() + taken.registry_keys.text_length();
      entries = taken.files.size() + taken.registry_keys.size();
      const Answer answer = Answer::result(std::move(taken));
      if (streamed) {
        std::string buffer;
        JsonWriter out(buffer, [&](std::string_view piece) {
          text_bytes += piece.size();
          return true;
        });
        answer.write_value(out);
        out.finish();
      } else {
        text_bytes = app::Bridge::answer_json(json::value(1), answer).size();
      }
    }
    const std::size_t peak = g_peak - base;
    std::printf("memory of a snapshot of %zu entries, %zu bytes of paths, %zu bytes of JSON, %s:\n",
                entries, paths, text_bytes,
                streamed ? "written out in pieces (keldrin-cli)"
                         : "answered as one text (window, browser)");
    std::printf("  peak %.1f MiB = %.2f x the paths (goal <= 3.00)\n", peak / 1048576.0,
                static_cast<double>(peak) / static_cast<double>(paths));
  }
  return same ? 0 : 1;
}
