// Leftover cleaning against real folders, keys, services and scheduled tasks made by each test.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "demo_leftovers.h"
#include "leftovers/items.h"
#include "leftovers/orphans.h"
#include "leftovers/removal.h"
#include "leftovers/scanner.h"
#include "shortcut_file.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/protected_paths.h"
#include "system/reg_tool.h"
#include "system/registry.h"
#include "system/wide.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

using sys::Hive;

// Relative to HKLM; service items are reported and deleted by paths under this key.
constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services";

// An unset variable gives the empty string, not a failure.
std::string env(const char* name) {
  return sys::environment_variable(name).value_or("");
}

// Every value below a key, by subkey path and name, with its type and bytes.
using Tree = std::map<std::string, std::pair<DWORD, std::vector<std::uint8_t>>>;
// Recurses depth first. An ASSERT failure returns only from the call that hit it, leaving that
// subtree unread while the test is marked failed.
void read_tree(Hive hive, const std::string& path, const std::string& relative, Tree& tree) {
  auto key = sys::RegistryKey::open(hive, path);
  ASSERT_TRUE(key) << path;
  // Marks the key with a zero type and empty data, so empty keys are compared too. A default
  // value, whose name is empty, writes to the same entry and replaces the mark.
  tree[relative + "\\"];  // the key itself, even without values
  for (const std::string& name : key->value_names()) {
    auto value = key->read(name);
    ASSERT_TRUE(value) << path << " " << name;
    tree[relative + "\\" + name] = {value->type, value->data};
  }
  for (const std::string& sub : key->subkey_names()) {
    // Paths grow one level per call; for example, Theme two levels down is stored as
    // "\\Settings\\Deep\\Theme".
    read_tree(hive, path + "\\" + sub, relative + "\\" + sub, tree);
  }
}
Tree read_tree(Hive hive, const std::string& path) {
  Tree tree;
  read_tree(hive, path, "", tree);
  return tree;
}

// The backup files in the temp folder, by name.
std::vector<std::string> backup_files() {
  std::vector<std::string> names;
  // A temp folder that cannot be listed gives no names.
  if (auto entries = sys::list_directory(*sys::temp_directory())) {
    for (const auto& e : *entries) {
      if (e.name.starts_with("keldrin_backup_")) names.push_back(e.name);
    }
  }
  // Sorted so that two snapshots compare equal however the folder happens to list them.
  std::sort(names.begin(), names.end());
  return names;
}

LeftoverItem item(LeftoverCategory category, std::string path) {
  return make_leftover_item(category, std::move(path));
}

// Wraps the items in one request and runs the deletion. The result holds the counts, the errors
// and the backup paths.
DeleteResult remove(std::vector<LeftoverItem> items) {
  return delete_leftovers(DeleteRequest{std::move(items)});
}

// A file the test removes at the end, wherever it was put.
struct PlantedFile {
  std::string path;
  // The content starts with the letters of an executable header but is not a runnable program, so
  // running it would fail.
  explicit PlantedFile(std::string p) : path(std::move(p)) { test::write_text_file(path, "MZ?"); }
  ~PlantedFile() { ::DeleteFileW(sys::to_wide(path).c_str()); }
};

// A name of letters only that nothing else on the machine contains.
std::string unique_word(std::string_view prefix) {
  std::string word = test::unique_name(prefix);
  for (char& c : word) {
    // Digits 0 to 9 become the letters g to p, so a name ending in "x309" ends in "xjgp".
    if (c >= '0' && c <= '9') c = static_cast<char>('g' + (c - '0'));
  }
  return word;
}

class Leftovers : public ::testing::Test {
 protected:
  // One keyword that nothing else on the machine contains; " v2" is a version, no keyword.
  std::string token_ = unique_word("Kxq");
  // Each test builds its own fixture, so every test searches for a fresh keyword.
  std::string program_ = token_ + " v2";
};

// An item as the scan reports it, reasons aside.
struct Expected {
  LeftoverCategory category;
  std::string path;
  std::optional<std::uint64_t> size;
  std::string description;
  std::string risk;
  std::string confidence;
};

// Items are compared by position, so the scan's order is checked as well as its contents.
void expect_items(const std::vector<LeftoverItem>& items, const std::vector<Expected>& expected) {
  // ASSERT, so the loop below never indexes past the end of either list.
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LeftoverItem& got = items[i];
    const Expected& want = expected[i];
    EXPECT_EQ(got.category, want.category) << want.path;
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.size_bytes, want.size) << want.path;
    EXPECT_EQ(got.description, want.description) << want.path;
    EXPECT_EQ(got.risk, want.risk) << want.path;
    EXPECT_EQ(got.confidence, want.confidence) << want.path;
    // Every item must carry at least one reason and be marked as not belonging to an installed
    // program.
    EXPECT_TRUE(got.reasons && !got.reasons->empty()) << want.path;
    EXPECT_EQ(got.program_installed, false) << want.path;
  }
}

TEST_F(Leftovers, ScanFindsEachKindInOrderAndRemovalTakesThemAway) {
  const std::string appdata = env("APPDATA"), local = env("LOCALAPPDATA"),
                    data = env("ProgramData"), windows_temp = env("SystemRoot") + "\\Temp";
  const std::string at_limit = appdata + "\\" + token_ + " Data";
  // 10,485,000 + 760 = 10,485,760 bytes, exactly 10 MiB across the folder and its subfolder; the
  // expected list rates it low risk.
  test::write_file(at_limit + "\\a.bin", 10'485'000);
  test::write_file(at_limit + "\\sub\\b.bin", 760);
  test::write_file(appdata + "\\" + token_ + " Data Runtime\\c.bin", 1);  // vetoed
  const std::string above_limit = local + "\\" + token_ + " Cache";
  // One byte more than the folder above, 10,485,761, and the expected list rates it medium. So a
  // folder exactly at the limit still counts as low.
  test::write_file(above_limit + "\\cache.bin", 10'485'761);
  const std::string same_name = data + "\\" + token_ + " Data";
  ASSERT_TRUE(sys::create_directories(same_name));  // empty: size 0
  const std::string log = windows_temp + "\\" + token_ + ".log";
  test::write_file(log, 5);
  // The keyword runs straight into more letters, so the match is only partial and the expected
  // confidence is low.
  const std::string partial = data + "\\" + token_ + "extra";
  ASSERT_TRUE(sys::create_directories(partial));

  test::TestKey machine(Hive::kLocalMachine, "SOFTWARE\\" + token_ + " Vendor");
  machine.set_text("InstallPath", "C:\\x");
  // Named exactly the keyword, this key is expected with high confidence, while the " Vendor" keys
  // get medium.
  test::TestKey machine32(Hive::kLocalMachine, "SOFTWARE\\WOW6432Node\\" + token_);
  test::TestKey user(Hive::kCurrentUser, "SOFTWARE\\" + token_ + " Vendor");
  test::TestKey installed(Hive::kLocalMachine, std::string(test::kUninstallKey) + "\\" + token_);
  installed.set_text("DisplayName", "Another Program");  // a registration: not reported
  test::TestKey lost(Hive::kCurrentUser, std::string(test::kUninstallKey) + "\\" + token_ + "_old");
  lost.set_dword("DisplayName", 1);  // no text name left
  test::TestKey service(Hive::kLocalMachine, std::string(kServices) + "\\" + token_ + "Svc");
  // Start 3 marks an on-demand service, which is offered with high risk.
  service.set_dword("Start", 3);
  test::TestKey driver(Hive::kLocalMachine, std::string(kServices) + "\\" + token_ + "Drv");
  driver.set_dword("Start", 1);  // started by the kernel: never deleted, so never offered
  // Wine's scheduler keeps no task cache: the keys Windows would write go beside the task.
  const std::string task = "\\" + token_ + "\\Updater";
  // An empty answer means the task was registered; the next check confirms that its task file
  // exists on disk.
  ASSERT_EQ(demo::register_task(task, "C:\\windows\\system32\\cmd.exe"), "");
  ASSERT_TRUE(test::exists(env("SystemRoot") + "\\system32\\tasks" + task));
  // Returns the id that names the task's cache key under Tasks.
  const std::string task_id = demo::write_task_cache(task);
  const std::string cache = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache";
  test::TestKey cache_entry(Hive::kLocalMachine, cache + "\\Tasks\\" + task_id);
  test::TestKey cache_tree(Hive::kLocalMachine, cache + "\\Tree\\" + token_);

  SoftwareEntry entry;
  entry.name = program_;
  // The entry carries only a name, so everything below is found by keyword alone.
  const LeftoverScanResult result = scan_leftovers(entry);
  EXPECT_EQ(result.software_name, program_);
  // The order is fixed: files grouped by the folder searched, then registry keys, then services,
  // then tasks.
  const std::vector<Expected> expected = {
      {LeftoverCategory::kFile, at_limit, 10'485'760, "残留文件: " + token_ + " Data", "low",
       "medium"},
      {LeftoverCategory::kFile, above_limit, 10'485'761, "残留文件: " + token_ + " Cache", "medium",
       "medium"},
      {LeftoverCategory::kFile, same_name, 0, "残留文件: " + token_ + " Data", "low", "medium"},
      {LeftoverCategory::kFile, partial, 0, "残留文件: " + token_ + "extra", "low", "low"},
      {LeftoverCategory::kFile, log, 5, "残留文件: " + token_ + ".log", "low", "medium"},
      {LeftoverCategory::kRegistry, "HKLM\\SOFTWARE\\" + token_ + " Vendor", std::nullopt,
       "残留注册表项: " + token_ + " Vendor", "medium", "medium"},
      {LeftoverCategory::kRegistry, "HKLM\\SOFTWARE\\WOW6432Node\\" + token_, std::nullopt,
       "残留注册表项: " + token_, "medium", "high"},
      {LeftoverCategory::kRegistry, "HKCU\\SOFTWARE\\" + token_ + " Vendor", std::nullopt,
       "残留注册表项: " + token_ + " Vendor", "medium", "medium"},
      {LeftoverCategory::kRegistry, "HKCU\\" + lost.path(), std::nullopt,
       "残留注册表项: " + token_ + "_old", "medium", "medium"},
      {LeftoverCategory::kService, std::string(kServices) + "\\" + token_ + "Svc", std::nullopt,
       "残留服务: " + token_ + "Svc", "high", "medium"},
      {LeftoverCategory::kScheduledTask, task, std::nullopt, "残留计划任务: " + task, "high",
       "medium"},
  };
  expect_items(result.items, expected);
  // 10,485,760 + 10,485,761 + 5 = 20,971,526. The empty folders add nothing, and registry, service
  // and task items carry no size.
  EXPECT_EQ(result.total_size, 10'485'760u + 10'485'761u + 5u);

  // A protected term in the program's name, or no name at all, finds nothing.
  entry.name = token_ + " Runtime";
  // " Runtime" in the name leaves the result empty, even though every keyword folder and key above
  // is still in place.
  EXPECT_TRUE(scan_leftovers(entry).items.empty());
  entry.name = "";
  const LeftoverScanResult nameless = scan_leftovers(entry);
  EXPECT_TRUE(nameless.items.empty());
  EXPECT_EQ(nameless.total_size, 0u);

  const DeleteResult removed = remove(result.items);
  // All eleven offered items are deleted and none fail.
  EXPECT_EQ(removed.deleted, expected.size());
  EXPECT_EQ(removed.failed, 0u);
  EXPECT_EQ(removed.errors, std::vector<std::string>{});
  EXPECT_EQ(removed.backups.size(), 4u);  // one per registry item
  for (const std::string& path : {at_limit, above_limit, same_name, partial, log}) {
    EXPECT_FALSE(test::exists(path)) << path;
  }
  // The vetoed folder was never offered, so removal leaves it in place.
  EXPECT_TRUE(test::exists(appdata + "\\" + token_ + " Data Runtime\\c.bin"));
  EXPECT_FALSE(test::key_exists(Hive::kLocalMachine, machine.path()));
  EXPECT_FALSE(test::key_exists(Hive::kLocalMachine, machine32.path()));
  // The kernel driver's key was never offered, so it survives. So does the uninstall key
  // registered as "Another Program".
  EXPECT_TRUE(test::key_exists(Hive::kLocalMachine, driver.path()));
  EXPECT_FALSE(test::key_exists(Hive::kCurrentUser, user.path()));
  EXPECT_FALSE(test::key_exists(Hive::kCurrentUser, lost.path()));
  EXPECT_FALSE(test::key_exists(Hive::kLocalMachine, service.path()));
  EXPECT_TRUE(test::key_exists(Hive::kLocalMachine, installed.path()));
  // The task's file under system32\tasks is gone, so the task itself was removed, not only its
  // cache keys.
  EXPECT_FALSE(test::exists(env("SystemRoot") + "\\system32\\tasks" + task));
  // The scheduler no longer knows the task: a second request skips it.
  const DeleteResult again = remove({item(LeftoverCategory::kScheduledTask, task)});
  // The skipped task counts as neither deleted nor failed.
  EXPECT_EQ(again.deleted + again.failed, 0u);
  EXPECT_TRUE(again.errors.empty());

  (void)sys::remove_tree(appdata + "\\" + token_ + " Data Runtime");
}

// Another program, registered as installed for the user, with its install folder.
struct OtherProgram {
  // The registration makes location another installed program's folder, and main.exe puts a file
  // in it.
  OtherProgram(const std::string& name, const std::string& location)
      : registration(Hive::kCurrentUser, test::new_registration_path("KeldrinOther")) {
    registration.set_text("DisplayName", name);
    registration.set_text("InstallLocation", location);
    test::write_file(location + "\\main.exe", 3);
  }
  test::TestKey registration;
};

bool offers(const LeftoverScanResult& result, const std::string& path) {
  return std::any_of(result.items.begin(), result.items.end(), [&](const LeftoverItem& item) {
    // Both paths go through sys::comparable_path, so one location spelled two ways still matches.
    return sys::comparable_path(item.path) == sys::comparable_path(path);
  });
}

// Programs whose names share words: nothing of the other one is ever offered, and neither are
// caches and logs that merely hold a generic word or a version number of the name.
TEST_F(Leftovers, NothingOfAnotherProgramIsOffered) {
  const std::string appdata = env("APPDATA"), data = env("ProgramData");
  test::TempDir dir;
  const std::string orbit = unique_word("Orb"), harbor = unique_word("Hrb"),
                    lumen = unique_word("Lmn"), vendor = unique_word("Vnd");

  // "Orbit Sync" and another program's service whose name ends in "Sync", and one named after
  // Orbit whose program lies in the other program's folder.
  const OtherProgram mail(harbor + " Mail", dir / (harbor + " Mail"));
  // This service's name ends in "Sync", but its ImagePath runs from the mail program's folder; it
  // must not be offered for "Orbit Sync".
  test::TestKey mail_sync(Hive::kLocalMachine, std::string(kServices) + "\\" + harbor + "MailSync");
  mail_sync.set_text("ImagePath", "\"" + dir / (harbor + " Mail\\sync.exe") + "\" -service");
  test::TestKey borrowed(Hive::kLocalMachine, std::string(kServices) + "\\" + orbit + "Helper");
  // Named after Orbit, yet its program lies in another installed program's folder, so the name
  // alone must not decide.
  borrowed.set_text("ImagePath", dir / (harbor + " Mail\\main.exe"));
  // "Lumen Notes version 2.3.1" beside "Simple Sticky Notes", a version cache and an installer's
  // log that hold its generic words and version.
  const std::string sticky = "Simple Sticky " + unique_word("Stk") + " Notes";
  const OtherProgram notes(sticky, dir / sticky);
  test::write_file(appdata + "\\" + sticky + "\\notes.db", 3);
  test::TestKey sticky_key(Hive::kCurrentUser, "SOFTWARE\\" + sticky);
  // The name holds "Version", one of the generic words of "Lumen Notes version 2.3.1".
  const std::string version_cache = data + "\\OneDrive" + unique_word("x") + "VersionCache";
  ASSERT_TRUE(sys::create_directories(version_cache));
  // "231" holds the version's digits without the dots.
  const std::string msi_log = env("SystemRoot") + "\\Temp\\MSI231" + unique_word("x") + ".LOG";
  test::write_file(msi_log, 3);
  // Two products of one vendor: the vendor's folder and key serve both.
  const OtherProgram calendar(vendor + " Calendar", dir / (vendor + " Calendar"));
  // The shared folder and key carry only the vendor's name, so they serve both products; the "
  // Mail" folder names this product alone.
  test::write_file(appdata + "\\" + vendor + "\\shared.ini", 3);
  test::write_file(appdata + "\\" + vendor + " Mail\\inbox.db", 3);
  test::TestKey vendor_key(Hive::kCurrentUser, "SOFTWARE\\" + vendor);
  // A folder named after the program that is another program's install location.
  const std::string taken = data + "\\" + lumen + " Notes Pack";
  // Named with the program's words, but it is another program's InstallLocation.
  const OtherProgram pack("Unrelated " + unique_word("Pck") + " Pack", taken);

  // For each program, nothing in never may appear and everything in offered must. The vendor's own
  // " Mail" folder is the one item that belongs to the third program.
  const struct {
    std::string program;
    std::vector<std::string> never;
    std::vector<std::string> offered;
  } cases[] = {
      {orbit + " Sync",
       {"SYSTEM\\CurrentControlSet\\Services\\" + harbor + "MailSync",
        "SYSTEM\\CurrentControlSet\\Services\\" + orbit + "Helper"},
       {}},
      {lumen + " Notes version 2.3.1",
       {appdata + "\\" + sticky, dir / sticky, "HKCU\\SOFTWARE\\" + sticky, version_cache, msi_log,
        taken},
       {}},
      {vendor + " Mail",
       {appdata + "\\" + vendor, "HKCU\\SOFTWARE\\" + vendor},
       {appdata + "\\" + vendor + " Mail"}},
  };
  for (const auto& c : cases) {
    SoftwareEntry entry;
    entry.name = c.program;
    const LeftoverScanResult result = scan_leftovers(entry);
    for (const std::string& path : c.never)
      EXPECT_FALSE(offers(result, path)) << c.program << ": " << path;
    for (const std::string& path : c.offered)
      EXPECT_TRUE(offers(result, path)) << c.program << ": " << path;
  }
  // These were created outside the TempDir, so they are removed by hand.
  for (const std::string& folder : {appdata + "\\" + sticky, appdata + "\\" + vendor,
                                    appdata + "\\" + vendor + " Mail", version_cache, taken}) {
    (void)sys::remove_tree(folder);
  }
  (void)sys::remove_file(msi_log);
}

// The program's own install folder, its shortcuts and the services and tasks that run from it are
// offered with high confidence, whatever their names; a shortcut into another program's folder
// is not. A program that is still registered has its items marked as its live data.
TEST_F(Leftovers, WhatRunsFromTheInstallLocationIsOffered) {
  test::TempDir dir;
  const std::string location = dir / (token_ + " Suite");
  test::write_file(location + "\\app.exe", 100);
  const OtherProgram other("Another " + unique_word("Oth"), dir / "Another");
  const std::string desktop = *sys::shell_folder(sys::ShellFolder::kDesktop);
  const std::string public_desktop = *sys::shell_folder(sys::ShellFolder::kPublicDesktop);
  const std::string programs = *sys::shell_folder(sys::ShellFolder::kStartMenuPrograms);
  const std::string common_programs =
      *sys::shell_folder(sys::ShellFolder::kCommonStartMenuPrograms);
  const std::wstring app = sys::to_wide(location + "\\app.exe");
  const std::string own_shortcut = desktop + "\\Launch It.lnk";  // no keyword in its name
  ASSERT_EQ(demo::write_shortcut_file(own_shortcut, app), "");
  // It points at notepad, so only the keyword in its name finds it, and its confidence is medium
  // rather than high.
  const std::string named_shortcut = common_programs + "\\" + token_ + " Manual.lnk";
  ASSERT_EQ(demo::write_shortcut_file(named_shortcut, L"C:\\windows\\notepad.exe"), "");
  const std::string menu_folder = programs + "\\" + token_ + " Suite";
  ASSERT_EQ(demo::write_shortcut_file(menu_folder + "\\Suite.lnk", app), "");
  const std::string foreign = public_desktop + "\\" + token_ + " Helper.lnk";
  // The keyword is in its name, but it points into the other program's folder, so it must not be
  // offered.
  ASSERT_EQ(demo::write_shortcut_file(foreign, sys::to_wide(dir / "Another\\main.exe")), "");
  test::TestKey service(Hive::kLocalMachine, std::string(kServices) + "\\" + unique_word("Svc"));
  // The service's name is a random word; only its ImagePath ties it to the install folder.
  service.set_text("ImagePath", "\"" + location + "\\app.exe\" --service");

  SoftwareEntry entry;
  entry.name = program_;
  // The trailing backslash is dropped in what is reported: the count below compares each item path
  // exactly with location, which has none.
  entry.install_location = location + "\\";
  const LeftoverScanResult result = scan_leftovers(entry);
  const auto find = [&](const std::string& path) -> const LeftoverItem* {
    for (const LeftoverItem& item : result.items) {
      if (sys::comparable_path(item.path) == sys::comparable_path(path)) return &item;
    }
    return nullptr;
  };
  for (const std::string& path :
       {location, own_shortcut,
        std::string(kServices) + "\\" + service.path().substr(service.path().rfind('\\') + 1)}) {
    const LeftoverItem* item = find(path);
    ASSERT_NE(item, nullptr) << path;
    EXPECT_EQ(item->confidence, "high") << path;
    EXPECT_EQ(item->program_installed, false) << path;
  }
  // The menu folder holds a shortcut to the program and is offered.
  ASSERT_NE(find(menu_folder), nullptr);
  ASSERT_NE(find(named_shortcut), nullptr);
  EXPECT_EQ(find(named_shortcut)->confidence, "medium");
  EXPECT_EQ(find(foreign), nullptr);
  // The install folder, found once however many ways, with the reasons of each.
  EXPECT_EQ(std::count_if(result.items.begin(), result.items.end(),
                          [&](const LeftoverItem& i) { return i.path == location; }),
            1);

  // Still registered: the same items, marked as the program's live data.
  test::TestKey registration(Hive::kCurrentUser, test::new_registration_path("KeldrinLive"));
  // Uses the same display name as the scan's entry and, below, the same install location.
  registration.set_text("DisplayName", program_);
  registration.set_text("InstallLocation", location);
  entry.source = "HKCU";
  // source and registry_key point the scan at this registration, which makes every item live data.
  entry.registry_key = registration.path();
  const LeftoverScanResult live = scan_leftovers(entry);
  ASSERT_FALSE(live.items.empty());
  for (const LeftoverItem& item : live.items) {
    EXPECT_EQ(item.program_installed, true) << item.path;
    ASSERT_TRUE(item.reasons);
    // The live-data reason is appended last, after the reasons that found the item.
    EXPECT_EQ(item.reasons->back(), "该程序仍登记为已安装，此项可能是它正在使用的数据");
  }
  for (const std::string& path : {own_shortcut, named_shortcut, foreign})
    (void)sys::remove_file(path);
  (void)sys::remove_tree(menu_folder);
}

// A name of ordinary words can match folders and keys Windows keeps; the deletion would refuse
// them, so they are not offered in the first place.
TEST_F(Leftovers, WhatTheGuardsProtectIsNeverOffered) {
  // The three words of the name match Common Files, the user's Programs folder and
  // SOFTWARE\Clients; none of them may be offered.
  const std::string common_files = env("ProgramFiles") + "\\Common Files";
  const std::string user_programs = env("LOCALAPPDATA") + "\\Programs";
  // Created if missing, so the folder the guard protects really exists.
  ASSERT_TRUE(sys::create_directories(user_programs));
  ASSERT_TRUE(test::exists(common_files));
  // Gives SOFTWARE\Clients a child made by this test; the check below compares without regard to
  // case.
  test::TestKey clients(Hive::kLocalMachine, "SOFTWARE\\Clients\\" + token_);

  SoftwareEntry entry;
  entry.name = "Common Clients Programs";
  for (const LeftoverItem& found : scan_leftovers(entry).items) {
    EXPECT_NE(sys::comparable_path(found.path), sys::comparable_path(common_files));
    EXPECT_NE(sys::comparable_path(found.path), sys::comparable_path(user_programs));
    EXPECT_NE(ascii_lowercase(found.path), "hklm\\software\\clients");
  }
}

// A tampered variable must not turn the search to Keldrin's current folder.
TEST_F(Leftovers, ARelativeDataFolderVariableIsNotSearched) {
  test::TempDir dir;
  test::write_file(dir / (token_ + " Data\\a.bin"), 1);
  wchar_t old_folder[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, old_folder), 0u);
  const std::wstring old_appdata = sys::to_wide(env("APPDATA"));
  // With APPDATA set to "." and the current folder switched to dir, a relative search would find
  // the keyword folder placed there.
  ASSERT_TRUE(::SetCurrentDirectoryW(sys::to_wide(dir.path()).c_str()));
  ::SetEnvironmentVariableW(L"APPDATA", L".");
  SoftwareEntry entry;
  entry.name = program_;
  // The variable and the current folder are put back before any check, so a failing check leaves
  // neither of them changed.
  const LeftoverScanResult result = scan_leftovers(entry);
  ::SetEnvironmentVariableW(L"APPDATA", old_appdata.c_str());
  ::SetCurrentDirectoryW(old_folder);
  EXPECT_EQ(result.items, std::vector<LeftoverItem>{});
}

TEST_F(Leftovers, RegistryBackupImportsBackToTheSameKeyAndPlantedRegNeverRuns) {
  const std::string path = "SOFTWARE\\" + token_ + " Vendor";
  {
    test::TestKey key(Hive::kCurrentUser, path);
    // An empty name writes the key's default value.
    key.set_text("", "default value");
    // Non-ASCII text, quotes and a backslash must survive export and import unchanged.
    key.set_text("Name", "克德林 \"quoted\" \\ back");
    key.set_text("Expand", "%SystemRoot%\\x", REG_EXPAND_SZ);
    key.set_multi("Multi", {"a", "b c"});
    key.set_dword("Count", 0xDEADBEEF);
    const std::uint64_t big = 0x0123456789ABCDEFull;
    key.set("Big", REG_QWORD, &big, sizeof big);
    const std::uint8_t bytes[] = {0, 1, 2, 0xFE, 0xFF};
    key.set("Bytes", REG_BINARY, bytes, sizeof bytes);
    test::TestKey sub(Hive::kCurrentUser, path + "\\Settings\\Deep");
    sub.set_text("Theme", "dark");
    // An empty subkey, which the tree records too.
    test::TestKey(Hive::kCurrentUser, path + "\\Empty");
    const Tree original = read_tree(Hive::kCurrentUser, path);

    // Copies of "reg.exe" beside the test program and in the current folder: if either ran
    // instead of the system's, the export would fail (they are not programs).
    test::TempDir current;
    // From here the current folder is current's path, so a lookup that searched it would find the
    // planted reg.exe.
    const test::CurrentFolder in(current.path());
    const PlantedFile beside(test::executable_folder() + "\\reg.exe");
    const PlantedFile here(current / "reg.exe");

    // Removal exports the key first; the one backup path it reports is the file imported below.
    const DeleteResult removed = remove({item(LeftoverCategory::kRegistry, "HKCU\\" + path)});
    EXPECT_EQ(removed.deleted, 1u);
    EXPECT_EQ(removed.failed, 0u) << (removed.errors.empty() ? "" : removed.errors[0]);
    ASSERT_EQ(removed.backups.size(), 1u);
    const std::string backup = removed.backups[0];
    const std::string prefix = *sys::temp_directory() + "\\keldrin_backup_";
    // The backup's name is the prefix, then a 36-character UUID, then ".reg".
    ASSERT_TRUE(backup.starts_with(prefix)) << backup;
    const std::string uuid = backup.substr(prefix.size(), 36);
    EXPECT_EQ(backup.substr(prefix.size() + 36), ".reg");
    // In a UUID's 8-4-4-4-12 text, index 14 holds the version digit and index 19 the variant
    // digit. A '4' there and one of 8, 9, a or b mark a random version 4 UUID.
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    EXPECT_FALSE(test::key_exists(Hive::kCurrentUser, path));

    // The import result is reg's exit code, which is 0 on success.
    auto imported = sys::reg_import(backup);
    ASSERT_TRUE(imported);
    EXPECT_EQ(*imported, 0u);
    // Every value's type and bytes and every subkey, the empty one included, must come back as
    // they were.
    EXPECT_EQ(read_tree(Hive::kCurrentUser, path), original);
    ::DeleteFileW(sys::to_wide(backup).c_str());
  }
  (void)sys::delete_key_tree(Hive::kCurrentUser, path);
}

// A backup is restored by its own command, which imports only Keldrin's own backups: any other
// .reg file could write anything into the registry.
TEST_F(Leftovers, ABackupIsRestoredByItsCommandAndNothingElseIsImported) {
  const std::string path = "SOFTWARE\\" + token_ + " Restored";
  test::TestKey key(Hive::kCurrentUser, path);  // deleted again at the end
  key.set_text("Name", "克德林");
  key.set_dword("Count", 7);
  test::TestKey sub(Hive::kCurrentUser, path + "\\Sub");
  const Tree original = read_tree(Hive::kCurrentUser, path);
  const DeleteResult removed = remove({item(LeftoverCategory::kRegistry, "HKCU\\" + path)});
  ASSERT_EQ(removed.backups.size(), 1u);
  ASSERT_FALSE(test::key_exists(Hive::kCurrentUser, path));
  const std::string backup = removed.backups[0];

  // A copy of the backup under another name, and the backup's name in another folder.
  test::TempDir dir;
  // Same contents as the backup, under a name without the backup prefix.
  const std::string renamed = *sys::temp_directory() + "\\" + token_ + ".reg";
  // The backup's own name, in a folder other than the temp folder.
  const std::string elsewhere = dir / backup.substr(backup.rfind('\\') + 1);
  for (const std::string& copy : {renamed, elsewhere}) {
    ASSERT_TRUE(::CopyFileW(sys::to_wide(backup).c_str(), sys::to_wide(copy).c_str(), FALSE));
  }
  // The three misfits are refused as not Keldrin's even where the file exists, so name and folder
  // are judged before existence. A name of the right shape in the temp folder that does not exist
  // gets the second message instead.
  const struct {
    std::string path;
    std::string error;
  } refused[] = {
      {renamed, "不是克德林的注册表备份: " + renamed},
      {elsewhere, "不是克德林的注册表备份: " + elsewhere},
      {"keldrin_backup_00000000-0000-4000-8000-000000000000.reg",
       "不是克德林的注册表备份: keldrin_backup_00000000-0000-4000-8000-000000000000.reg"},
      {backup.substr(0, backup.size() - 5) + "0.reg",
       "注册表备份不存在: " + backup.substr(0, backup.size() - 5) + "0.reg"},
  };
  for (const auto& c : refused) {
    const auto restored = restore_registry_backup(c.path);
    ASSERT_FALSE(restored) << c.path;
    EXPECT_EQ(restored.error().message(), c.error);
  }
  // None of the refused calls wrote the key back.
  EXPECT_FALSE(test::key_exists(Hive::kCurrentUser, path));

  // The real backup, named and placed as removal left it, restores the tree exactly.
  ASSERT_TRUE(restore_registry_backup(backup));
  EXPECT_EQ(read_tree(Hive::kCurrentUser, path), original);
  // elsewhere lies inside dir and goes with it.
  for (const std::string& file : {backup, renamed}) ::DeleteFileW(sys::to_wide(file).c_str());
}

TEST_F(Leftovers, AKeyWhoseBackupFailsStays) {
  (void)sys::is_protected_path("C:\\");  // the guard gathers its folders with the real TMP
  test::TestKey key(Hive::kCurrentUser, "SOFTWARE\\" + token_ + " Vendor");
  key.set_text("Keep", "me");
  test::TestKey machine(Hive::kLocalMachine, "SOFTWARE\\" + token_ + " Machine");
  // Snapshot taken before TMP is changed, to show later that no backup file was left behind.
  const std::vector<std::string> before = backup_files();
  {
    // reg cannot write into a folder that does not exist.
    const std::wstring old_tmp = sys::to_wide(env("TMP"));
    ::SetEnvironmentVariableW(L"TMP", L"C:\\keldrin-no-such-folder");
    // Both items fail at the export step, so neither key is deleted and no backup is reported.
    const DeleteResult result =
        remove({item(LeftoverCategory::kRegistry, "HKCU\\" + key.path()),
                item(LeftoverCategory::kRegistry, "HKLM\\" + machine.path())});
    ::SetEnvironmentVariableW(L"TMP", old_tmp.c_str());
    // TMP is already restored by this point, so a failing check does not leave it pointing at a
    // missing folder.
    EXPECT_EQ(result.deleted, 0u);
    EXPECT_EQ(result.failed, 2u);
    EXPECT_TRUE(result.backups.empty());
    ASSERT_EQ(result.errors.size(), 2u);
    // Errors follow the order of the items. The HKCU error is checked whole, including reg's exit
    // code 1.
    EXPECT_EQ(result.errors[0],
              "删除注册表失败 HKCU\\" + key.path() + ": 注册表备份失败，未删除: reg export 返回 1");
    // Only the prefix of the HKLM error is fixed; its detail is not checked.
    EXPECT_TRUE(result.errors[1].starts_with("删除注册表失败 HKLM\\" + machine.path() +
                                             ": 注册表备份失败，未删除: "))
        << result.errors[1];
  }
  EXPECT_TRUE(test::key_exists(Hive::kCurrentUser, key.path()));
  EXPECT_TRUE(test::key_exists(Hive::kLocalMachine, machine.path()));

  // A key that is not there fails with the system's answer, and nothing is exported.
  const DeleteResult missing =
      remove({item(LeftoverCategory::kRegistry, "HKCU\\SOFTWARE\\" + token_ + " Gone")});
  // Nothing was there to back up, so the failure comes from the system.
  EXPECT_EQ(missing.failed, 1u);
  ASSERT_EQ(missing.errors.size(), 1u);
  // 2 is the system's file-not-found code, passed through in the message.
  EXPECT_TRUE(missing.errors[0].ends_with("(os error 2)")) << missing.errors[0];
  // Compared with the snapshot taken before TMP changed, so no failed export left a file.
  EXPECT_EQ(backup_files(), before);
}

TEST_F(Leftovers, GuardsRefuseBeforeAnythingIsExportedOrDeleted) {
  test::TestKey boot(Hive::kLocalMachine, std::string(kServices) + "\\" + token_ + "Boot");
  // Start values 0 and 1 mark drivers that the messages below name as started by the boot loader
  // or kernel, so both are refused.
  boot.set_dword("Start", 0);
  test::TestKey system(Hive::kLocalMachine, std::string(kServices) + "\\" + token_ + "Sys");
  system.set_dword("Start", 1);
  test::TestKey on_demand(Hive::kLocalMachine, std::string(kServices) + "\\" + token_ + "Demand");
  on_demand.set_dword("Start", 3);
  const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The Run key itself must be refused, even though it exists.
  test::TestKey run_key(Hive::kCurrentUser, run);
  const std::vector<std::string> before = backup_files();
  const std::string appdata = env("APPDATA"), data = env("ProgramData");
  const std::string boot_path = std::string(kServices) + "\\" + token_ + "Boot";
  const std::string system_path = std::string(kServices) + "\\" + token_ + "Sys";
  // The services root itself, with a trailing backslash.
  const std::string services_itself = std::string(kServices) + "\\";

  const DeleteResult result = remove({
      item(LeftoverCategory::kFile, appdata),
      item(LeftoverCategory::kFile, data),
      item(LeftoverCategory::kRegistry, "HKCU\\" + run),
      item(LeftoverCategory::kRegistry, "HKCU\\"),
      item(LeftoverCategory::kRegistry, "hklm\\SOFTWARE\\" + token_),  // not a label: skipped
      item(LeftoverCategory::kRegistry, "SOFTWARE"),                   // no label: skipped
      item(LeftoverCategory::kService, boot_path),
      item(LeftoverCategory::kService, system_path),
      item(LeftoverCategory::kService, services_itself),
      item(LeftoverCategory::kService, token_ + "Demand"),  // no backslash: skipped
      item(LeftoverCategory::kService, std::string(kServices) + "\\" + token_ + "Demand"),
  });
  // Each refusal ends with this text and the refused path, or, for a driver, its name and Start
  // value.
  const std::string refused = ": 保护名单中的组件不可删除: ";
  EXPECT_EQ(result.errors, (std::vector<std::string>{
                               "删除文件失败 " + appdata + refused + appdata,
                               "删除文件失败 " + data + refused + data,
                               "删除注册表失败 HKCU\\" + run + refused + "HKCU\\" + run,
                               "删除注册表失败 HKCU\\" + refused + "HKCU\\",
                               "删除服务失败 " + boot_path + refused + token_ +
                                   "Boot (Start=0: 由引导程序或内核启动的驱动)",
                               "删除服务失败 " + system_path + refused + token_ +
                                   "Sys (Start=1: 由引导程序或内核启动的驱动)",
                               "删除服务失败 " + services_itself + refused + services_itself,
                           }));
  // Of the eleven items, seven are refused and the on-demand service is deleted. The three without
  // a usable label or backslash count neither way: 7 + 1 + 3 = 11.
  EXPECT_EQ(result.failed, 7u);
  EXPECT_EQ(result.deleted, 1u);
  // Refusal comes before any export, so there are no backups and no new backup files.
  EXPECT_TRUE(result.backups.empty());
  EXPECT_EQ(backup_files(), before);
  EXPECT_TRUE(test::exists(appdata));
  EXPECT_TRUE(test::exists(data));
  EXPECT_TRUE(test::key_exists(Hive::kCurrentUser, run));
  EXPECT_TRUE(test::key_exists(Hive::kLocalMachine, boot.path()));
  EXPECT_TRUE(test::key_exists(Hive::kLocalMachine, system.path()));
  // Only the on-demand service, given by its full path, was deleted.
  EXPECT_FALSE(test::key_exists(Hive::kLocalMachine, on_demand.path()));
}

TEST_F(Leftovers, FileItems) {
  test::TempDir dir;
  test::write_file(dir / "folder\\a.bin", 10);
  test::write_file(dir / "folder\\sub\\b.bin", 10);
  test::write_file(dir / "held.bin", 10);
  test::write_file(dir / "busy\\first.bin", 1);
  test::write_file(dir / "busy\\held.bin", 1);
  // Held open without delete sharing: the system refuses to delete them.
  const auto hold = [](const std::string& path) {
    // FILE_SHARE_READ alone leaves out delete sharing.
    return sys::UniqueHandle(::CreateFileW(sys::to_wide(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  };
  const sys::UniqueHandle held = hold(dir / "held.bin");
  const sys::UniqueHandle busy = hold(dir / "busy\\held.bin");
  ASSERT_TRUE(held && busy);

  const DeleteResult result = remove({
      item(LeftoverCategory::kFile, dir / "vanished"),
      item(LeftoverCategory::kFile, dir / "folder"),
      item(LeftoverCategory::kFile, dir / "held.bin"),
      item(LeftoverCategory::kFile, dir / "busy"),
  });
  // The missing path counts as neither deleted nor failed. Only folder goes, so 1 + 2 of the 4
  // items are counted.
  EXPECT_EQ(result.deleted, 1u);
  EXPECT_EQ(result.failed, 2u);
  ASSERT_EQ(result.errors.size(), 2u);
  EXPECT_TRUE(result.errors[0].starts_with("删除文件失败 " + (dir / "held.bin") + ": "));
  // 32 is the system's sharing-violation code, reported for the held file.
  EXPECT_TRUE(result.errors[0].ends_with("(os error 32)")) << result.errors[0];
  // A folder holding a held file fails as a single item, with a single error.
  EXPECT_TRUE(result.errors[1].starts_with("删除文件失败 " + (dir / "busy") + ": "));
  EXPECT_FALSE(test::exists(dir / "folder"));
  EXPECT_TRUE(test::exists(dir / "held.bin"));
  // The held file inside busy is still there.
  EXPECT_TRUE(test::exists(dir / "busy\\held.bin"));
}

TEST_F(Leftovers, OrphanedRegistrations) {
  test::TempDir dir;
  ASSERT_TRUE(sys::create_directories(dir / "present"));
  // Each row gives an InstallLocation and whether its key should be reported. The rows cover
  // trailing backslashes, quotes, unexpanded variables, empty text, a missing value and a value
  // that is not text.
  const struct {
    const char* location;  // "" for none; "{dir}" is the test's folder
    DWORD type;
    bool orphan;
  } cases[] = {
      {"{dir}\\present", REG_SZ, false},
      {"{dir}\\present\\", REG_SZ, false},
      {"{dir}\\gone", REG_SZ, true},
      {"\"{dir}\\present\"", REG_SZ, true},  // taken literally: the quotes name nothing
      {"%TEMP%", REG_EXPAND_SZ, true},       // not expanded
      {"", REG_SZ, false},                   // empty: never reported
      {nullptr, REG_SZ, false},              // missing: never reported
      {"{dir}\\gone", REG_DWORD, false},     // not text: as if missing
  };
  // The keys stay alive in the vector until the test ends, so every registration is in place for
  // both scans.
  std::vector<std::unique_ptr<test::TestKey>> keys;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    const std::string name = test::unique_name(token_);
    keys.push_back(std::make_unique<test::TestKey>(Hive::kLocalMachine,
                                                   std::string(test::kUninstallKey) + "\\" + name));
    // The DWORD row stores a number instead of its location text.
    if (c.location && c.type == REG_DWORD) {
      keys.back()->set_dword("InstallLocation", 1);
    } else if (c.location) {
      std::string text = c.location;
      // Only the first "{dir}" is replaced; every row holds at most one.
      if (auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir.path());
      keys.back()->set_text("InstallLocation", text, c.type);
    }
    if (c.orphan) {
      expected.push_back("HKLM\\" + std::string(test::kUninstallKey) + "\\" + name);
    }
  }
  // The user's registrations and the 32-bit view's are read too, as the software list reads them.
  test::TestKey user(Hive::kCurrentUser,
                     std::string(test::kUninstallKey) + "\\" + test::unique_name(token_));
  // The user's and the 32-bit view's registrations both name the missing folder, so both are
  // expected as orphans.
  user.set_text("InstallLocation", dir / "gone");
  expected.push_back("HKCU\\" + user.path());
  test::TestKey wow(Hive::kLocalMachine,
                    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                        test::unique_name(token_));
  wow.set_text("InstallLocation", dir / "gone");
  expected.push_back("HKLM\\" + wow.path());

  const auto found = [&] {
    std::vector<std::string> paths;
    for (const LeftoverItem& i : deep_scan_orphans()) {
      // Orphans found elsewhere on the machine are ignored by filtering on this test's keyword.
      if (i.path.find(token_) == std::string::npos) continue;
      EXPECT_EQ(i.category, LeftoverCategory::kRegistry);
      EXPECT_EQ(i.risk, "medium");
      EXPECT_EQ(i.size_bytes, std::nullopt);
      // The description ends with the key's last path component.
      EXPECT_EQ(i.description,
                "孤立注册表项 (安装目录已不存在): " + i.path.substr(i.path.rfind('\\') + 1));
      EXPECT_EQ(i.confidence, "high");
      EXPECT_TRUE(i.reasons && i.reasons->size() == 1 &&
                  (*i.reasons)[0].starts_with("登记的安装目录已不存在: "));
      paths.push_back(i.path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  // Both lists are sorted, so the scan's own order does not matter.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found(), expected);
  // Once its folder is gone, the first registration is an orphan too.
  ASSERT_TRUE(sys::remove_tree(dir / "present"));
  // The two rows that named the present folder, with and without a trailing backslash, become
  // orphans; the quoted row already was one.
  EXPECT_EQ(found().size(), expected.size() + 2);
}

}  // namespace
}  // namespace keldrin
