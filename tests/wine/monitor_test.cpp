// The install monitor against real folders, links, keys and a real installation.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/json.h"
#include "monitor/restore.h"
#include "system/files.h"
#include "system/registry.h"
#include "system/wide.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

using Paths = std::vector<std::string>;

// Returns a sorted copy, so walks are compared without regard to the order entries were met in.
Paths sorted(Paths paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The walk as it would be with every entry opened: each plain entry resolved on its own, each
// link named by its folder's resolved path and its own name; folders entered by their listed
// path, links never, none twice.
Paths per_entry_walk(const Paths& roots) {
  Paths out;
  StringSet entered;
  std::function<void(const std::string&)> walk = [&](const std::string& folder) {
    auto entries = sys::list_directory(folder);
    // The folder is resolved once here, because a link entry below is named by this resolved
    // folder path and not by resolving the link itself, which would follow it.
    auto resolved_folder = sys::canonical_path(folder);
    // A folder that cannot be listed or resolved, such as a missing root, adds nothing and is not
    // descended into.
    if (!entries || !resolved_folder) return;
    for (const sys::DirEntry& entry : *entries) {
      const std::string path = folder + "\\" + entry.name;
      // Links are recorded but never resolved or entered, so a link back to the root cannot cause
      // a loop.
      if (entry.is_link) {
        out.push_back(*resolved_folder + "\\" + entry.name);
        continue;
      }
      auto canonical = sys::canonical_path(path);
      if (!canonical) continue;
      out.push_back(*canonical);
      // The entered set is keyed by canonical path, so a folder reached by two routes is listed
      // only once. Recursion continues with the listed path, not the canonical one.
      if (entry.is_directory && entered.insert(*canonical)) walk(path);
    }
  };
  for (const std::string& root : roots) {
    auto canonical = sys::canonical_path(root);
    // Roots go through the same entered set, so a root given twice is walked once.
    if (canonical && entered.insert(*canonical)) walk(root);
  }
  return sorted(out);
}

// One CanonicalWalk serves every root. The case with a repeated root expects each path only once,
// and this comparison relies on that.
Paths canonical_walk(const Paths& roots) {
  Paths out;
  sys::CanonicalWalk walk;
  for (const std::string& root : roots) {
    walk.walk(root, [&](std::string_view path) { out.emplace_back(path); });
  }
  return sorted(out);
}

// GetShortPathNameW returns the needed size when the buffer is too small. A result of MAX_PATH or
// more, or 0 on failure, therefore gives an empty string, which the caller asserts against.
std::string short_path(const std::string& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(sys::to_wide(path).c_str(), buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? sys::from_wide(std::wstring(buffer, length)) : "";
}

TEST(CanonicalWalk, NamesEveryEntryAsOpeningItWould) {
  const std::string links = "C:\\keldrin-links";
  // The link fixtures under C:\keldrin-links must already exist; without them the test is skipped
  // rather than failed.
  if (!test::exists(links)) GTEST_SKIP() << "the link fixtures are made by the Wine test rig";
  test::TempDir dir;
  test::write_file(dir / "Long Folder Name\\app.exe", 3);
  test::write_file(dir / "Long Folder Name\\数据\\ünïcödé.txt", 1);
  ASSERT_TRUE(sys::create_directories(dir / "Long Folder Name\\empty"));
  // If the short path still held the long name, 8.3 names would be off and the short-root case
  // would prove nothing; the two asserts below guard that.
  const std::string short_root = short_path(dir / "Long Folder Name");
  ASSERT_FALSE(short_root.empty());
  ASSERT_EQ(short_root.find("Long Folder Name"), std::string::npos) << short_root;
  const std::string long_root = *sys::canonical_path(dir / "Long Folder Name");
  // Expected paths for the link fixtures are in extended-length form, with a trailing backslash so
  // that entry names can be appended directly.
  const std::string c = "\\\\?\\C:\\keldrin-links\\";

  const struct {
    const char* what;
    Paths roots;
    Paths expected;  // empty: only compared with opening every entry
  } cases[] = {
      {"names, long paths and an 8.3 root, which resolves to the long form", {short_root}, {}},
      {"a folder link is named by its own path, and not entered",
       {links + "\\measured"},
       {c + "measured\\a.bin", c + "measured\\link"}},
      {"a folder reached from two roots is entered once",
       {links + "\\measured", links + "\\elsewhere", links + "\\measured"},
       {c + "elsewhere\\big.bin", c + "measured\\a.bin", c + "measured\\link"}},
      {"a link back to the root is not followed",
       {links + "\\loop"},
       {c + "loop\\sub", c + "loop\\sub\\back", c + "loop\\sub\\f.bin"}},
      {"a root that is no folder adds nothing",
       {dir / "missing", dir / "Long Folder Name\\app.exe"},
       {}},
  };
  // Every case must agree with the per-entry walk. The listed expectations are checked as well
  // only where a case gives some.
  for (const auto& ca : cases) {
    const Paths walked = canonical_walk(ca.roots);
    EXPECT_EQ(walked, per_entry_walk(ca.roots)) << ca.what;
    if (!ca.expected.empty()) {
      EXPECT_EQ(walked, sorted(ca.expected)) << ca.what;
    }
  }
  // The short-root case lists no expectation above, so it is spelled out here: every entry comes
  // back under the long form of the root, including the empty folder and the non-ASCII names.
  EXPECT_EQ(canonical_walk({short_root}),
            sorted({long_root + "\\app.exe", long_root + "\\数据",
                    long_root + "\\数据\\ünïcödé.txt", long_root + "\\empty"}));
}

// Beyond MAX_PATH the names are still appended. (Wine's own GetFinalPathNameByHandleW gives up
// there, so this is compared with what Windows answers, not with opening each entry.)
TEST(CanonicalWalk, NamesEntriesBeyondMaxPath) {
  test::TempDir dir;
  std::string deep = dir.path();
  Paths expected;
  std::string canonical = *sys::canonical_path(dir.path());
  // Ten levels of a backslash plus 30 letters add 310 characters to the root. That passes the 300
  // asserted below and MAX_PATH's 260.
  for (int i = 0; i < 10; ++i) {
    const std::string name(30, static_cast<char>('a' + i));
    deep += "\\" + name;
    canonical += "\\" + name;
    expected.push_back(canonical);
  }
  ASSERT_TRUE(sys::create_directories(deep));
  ASSERT_GT(canonical.size(), 300u);
  EXPECT_EQ(canonical_walk({dir.path()}), sorted(expected));
}

TEST(MonitorRestore, RemovesFilesAndCountsWhatItRemoved) {
  test::TempDir dir;
  // Paths handed to restore_diff are in extended-length form.
  const std::string ext = "\\\\?\\" + dir.path();
  // Each app folder yields four entries: the folder, app.exe, lib and lib\core.dll.
  const auto app = [&](const std::string& name) {
    test::write_file(dir / (name + "\\app.exe"), 4);
    test::write_file(dir / (name + "\\lib\\core.dll"), 4);
    return ext + "\\" + name;
  };
  const std::string folder_first = app("FolderFirst");
  const std::string contents_first = app("ContentsFirst");
  test::write_file(dir / "busy.dat", 4);
  // Held open without sharing deletion: the file cannot go.
  HANDLE busy = ::CreateFileW(sys::to_wide(dir / "busy.dat").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);

  // FolderFirst is listed parent first, so its three children are already gone when reached.
  // ContentsFirst is listed deepest first, so each of its four entries is removed on its own. The
  // file never-there.txt is absent, busy.dat is held open, and Program Files is protected.
  const SnapshotDiff diff{
      {folder_first, folder_first + "\\app.exe", folder_first + "\\lib",
       folder_first + "\\lib\\core.dll", contents_first + "\\lib\\core.dll",
       contents_first + "\\lib", contents_first + "\\app.exe", contents_first,
       ext + "\\never-there.txt", ext + "\\busy.dat", "\\\\?\\C:\\Program Files"},
      {}};
  // The busy handle is closed only after restoring, so busy.dat's deletion fails during the call.
  const RestoreResult result = restore_diff(diff);
  ::CloseHandle(busy);

  // The first folder takes its contents along; the second is emptied entry by entry.
  EXPECT_EQ(result.restored_files, 1u + 4u);
  // Only busy.dat and Program Files are reported; the absent file and the children already removed
  // add no error.
  ASSERT_EQ(result.errors.size(), 2u);
  EXPECT_TRUE(result.errors[0].starts_with("删除文件失败 " + ext + "\\busy.dat: "))
      << result.errors[0];
  // Error 32 is the sharing violation caused by the handle opened without FILE_SHARE_DELETE.
  EXPECT_TRUE(result.errors[0].ends_with(" (os error 32)")) << result.errors[0];
  EXPECT_EQ(
      result.errors[1],
      "删除文件失败 \\\\?\\C:\\Program Files: 保护名单中的组件不可删除: \\\\?\\C:\\Program Files");
  EXPECT_FALSE(test::exists(dir / "FolderFirst"));
  EXPECT_FALSE(test::exists(dir / "ContentsFirst"));
  EXPECT_TRUE(test::exists("C:\\Program Files"));

  // Again: what is gone is skipped without a word.
  const RestoreResult again = restore_diff({{folder_first, contents_first + "\\app.exe"}, {}});
  // A default RestoreResult means zero counts and no errors, so entries already gone are neither
  // counted nor reported.
  EXPECT_EQ(again, RestoreResult{});
}

TEST(MonitorRestore, DeletesAddedKeysWhereverTheyAre) {
  // Unique names keep leftovers of other runs from meeting these keys.
  const std::string both = "SOFTWARE\\" + test::unique_name("KeldrinBoth");
  const std::string user_only = "SOFTWARE\\" + test::unique_name("KeldrinUser");
  const std::string nowhere = "SOFTWARE\\" + test::unique_name("KeldrinNowhere");
  // This key lies outside SOFTWARE, and only its Keep subkey is named in the diff.
  const std::string outside = test::unique_name("KeldrinOutside") + "\\Keep";
  // The key named both exists in both hives. The machine copy has a subkey and a value, so
  // deletion has to take the whole tree.
  test::TestKey machine(sys::Hive::kLocalMachine, both + "\\Sub");
  test::TestKey user(sys::Hive::kCurrentUser, both);
  test::TestKey user_only_key(sys::Hive::kCurrentUser, user_only + "\\Deeper\\Still");
  test::TestKey outside_key(sys::Hive::kCurrentUser, outside);
  machine.set_text("v", "x");

  // Alongside the test keys, the list holds SOFTWARE itself, SOFTWARE\Classes and SOFTWARE with a
  // trailing backslash.
  const RestoreResult result = restore_diff(
      {{}, {both, user_only, nowhere, outside, "SOFTWARE", "SOFTWARE\\Classes", "SOFTWARE\\"}});

  // Counted once however many hives held it; a key in neither is no failure.
  EXPECT_EQ(result.restored_registry, 2u);
  EXPECT_EQ(result.restored_files, 0u);
  // Only Classes and the trailing-backslash form are reported. SOFTWARE, nowhere and outside give
  // neither a count nor an error, so the count of 2 is both plus user_only.
  EXPECT_EQ(result.errors,
            (std::vector<std::string>{
                "删除注册表失败 SOFTWARE\\Classes: 保护名单中的组件不可删除: SOFTWARE\\Classes",
                "删除注册表失败 SOFTWARE\\: 保护名单中的组件不可删除: SOFTWARE\\"}));
  for (sys::Hive hive : {sys::Hive::kLocalMachine, sys::Hive::kCurrentUser}) {
    EXPECT_FALSE(test::key_exists(hive, both));
    EXPECT_FALSE(test::key_exists(hive, user_only));
  }
  EXPECT_TRUE(test::key_exists(sys::Hive::kLocalMachine, "SOFTWARE\\Classes"));
  // Outside SOFTWARE: not touched, not reported.
  EXPECT_TRUE(test::key_exists(sys::Hive::kCurrentUser, outside));
  ::RegDeleteTreeW(HKEY_CURRENT_USER, sys::to_wide(outside.substr(0, outside.find('\\'))).c_str());
}

// The demo installation, and whatever of it a failed test leaves behind.
struct DemoInstallation {
  // Removing in the constructor clears what a failed run left behind, so the first snapshot starts
  // clean. The destructor clears up after this run.
  DemoInstallation() { remove(); }
  ~DemoInstallation() { remove(); }

  // The returned path has the product folder appended whether or not the lookup succeeded.
  // CoTaskMemFree is called either way.
  static std::string folder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    std::string out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) out = sys::from_wide(path);
    ::CoTaskMemFree(path);
    return out + "\\Nimbus Notes";
  }
  static Paths folders() {
    return {folder(FOLDERID_ProgramFiles), folder(FOLDERID_RoamingAppData),
            folder(FOLDERID_LocalAppData)};
  }
  static constexpr const char* kUninstallKey =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NimbusNotes";

  // Errors are ignored, since any folder or key may already be absent. Each key is removed from
  // both hives.
  static void remove() {
    for (const std::string& f : folders()) {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(sys::to_wide(f)), ignored);
    }
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      for (const char* key : {"SOFTWARE\\Nimbus Notes", "SOFTWARE\\Nimbus Sync", kUninstallKey}) {
        ::RegDeleteTreeW(hive, sys::to_wide(key).c_str());
      }
    }
  }
};

// A failed run or output that is not JSON is recorded as a test failure but yields a null value,
// so the test goes on.
json::value run_cli(const std::vector<std::string>& arguments, std::string_view input = {}) {
  auto run = test::run_build_executable(KELDRIN_CLI_EXE, arguments, input);
  EXPECT_EQ(run.exit_code, 0u) << run.standard_error;
  auto value = parse_json_text(run.standard_output);
  EXPECT_TRUE(value) << run.standard_output.substr(0, 200);
  return value ? *value : json::value();
}

// Takes the strings of a JSON array and sorts them for comparison.
Paths texts(const json::value& list) {
  Paths out;
  for (const json::value& v : list.as_array()) out.emplace_back(v.as_string());
  return sorted(out);
}

// keldrin-cli takes a snapshot, the installer runs, another snapshot, the difference, and its
// undoing: the installation is gone, files and keys in both hives.
TEST(MonitorEndToEnd, UndoesARealInstallationThroughTheCli) {
  DemoInstallation installation;
  const json::value before = run_cli({"monitor_take_snapshot"});
  auto installed = test::run_build_executable("keldrin-demo-installer.exe", {});
  ASSERT_EQ(installed.exit_code, 0u) << installed.standard_error;
  const json::value after = run_cli({"monitor_take_snapshot"});
  ASSERT_TRUE(before.is_object() && after.is_object());

  // The argument "-" has the diff command read its input, both snapshots, from standard input.
  const json::value diff =
      run_cli({"monitor_compute_diff", "-"},
              json::serialize(json::object{{"before", before}, {"after", after}}));
  // Expected added entries are built per folder in extended-length form. Program Files gets the
  // program and its resources, Roaming gets settings.json, and the local folder gets Cache.
  Paths files;
  for (const std::string& f : DemoInstallation::folders()) {
    const std::string at = "\\\\?\\" + f;
    files.push_back(at);
    if (f.find("Program Files") != std::string::npos) {
      for (const char* below :
           {"\\nimbus.exe", "\\resources", "\\resources\\en-US.pak", "\\resources\\zh-CN.pak"}) {
        files.push_back(at + below);
      }
    } else if (f.find("Roaming") != std::string::npos) {
      files.push_back(at + "\\settings.json");
    } else {
      files.push_back(at + "\\Cache");
      files.push_back(at + "\\Cache\\index.db");
    }
  }
  EXPECT_EQ(texts(diff.at("added_files")), sorted(files));
  // The key made in both hives is one entry; the keys below it are none.
  EXPECT_EQ(
      texts(diff.at("added_registry")),
      sorted({"SOFTWARE\\Nimbus Notes", "SOFTWARE\\Nimbus Sync", DemoInstallation::kUninstallKey}));

  // Each of the three folders comes before its contents in the diff, so restored_files counts only
  // those three.
  const json::value restored =
      run_cli({"monitor_restore", "-"}, json::serialize(json::object{{"diff", diff}}));
  // Each folder comes before what is in it, so each takes its contents along.
  EXPECT_EQ(json::serialize(restored), R"({"restored_files":3,"restored_registry":3,"errors":[]})");
  for (const std::string& f : DemoInstallation::folders()) EXPECT_FALSE(test::exists(f)) << f;
  for (sys::Hive hive : {sys::Hive::kLocalMachine, sys::Hive::kCurrentUser}) {
    for (const char* key :
         {"SOFTWARE\\Nimbus Notes", "SOFTWARE\\Nimbus Sync", DemoInstallation::kUninstallKey}) {
      EXPECT_FALSE(test::key_exists(hive, key)) << key;
    }
  }

  // The system is back where it was.
  const json::value again = run_cli({"monitor_take_snapshot"});
  const json::value nothing =
      run_cli({"monitor_compute_diff", "-"},
              json::serialize(json::object{{"before", before}, {"after", again}}));
  EXPECT_EQ(json::serialize(nothing), R"({"added_files":[],"added_registry":[]})");
}

}  // namespace
}  // namespace keldrin
