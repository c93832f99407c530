// Leftover cleaning against real folders, keys, services and scheduled tasks made by each test.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "demo_leftovers.h"
#include "leftovers/orphans.h"
#include "leftovers/removal.h"
#include "leftovers/scanner.h"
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

constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services";

std::string env(const char* name) {
  return sys::environment_variable(name).value_or("");
}

// Every value below a key, by subkey path and name, with its type and bytes.
using Tree = std::map<std::string, std::pair<DWORD, std::vector<std::uint8_t>>>;
void read_tree(Hive hive, const std::string& path, const std::string& relative, Tree& tree) {
  auto key = sys::RegistryKey::open(hive, path);
  ASSERT_TRUE(key) << path;
  tree[relative + "\\"];  // the key itself, even without values
  for (const std::string& name : key->value_names()) {
    auto value = key->read(name);
    ASSERT_TRUE(value) << path << " " << name;
    tree[relative + "\\" + name] = {value->type, value->data};
  }
  for (const std::string& sub : key->subkey_names()) {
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
  if (auto entries = sys::list_directory(*sys::temp_directory())) {
    for (const auto& e : *entries) {
      if (e.name.starts_with("keldrin_backup_")) names.push_back(e.name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

LeftoverItem item(LeftoverCategory category, std::string path) {
  return LeftoverItem{category, std::move(path), std::nullopt, "", "low"};
}

DeleteResult remove(std::vector<LeftoverItem> items) {
  return delete_leftovers(DeleteRequest{std::move(items)});
}

// A file the test removes at the end, wherever it was put.
struct PlantedFile {
  std::string path;
  explicit PlantedFile(std::string p) : path(std::move(p)) { test::write_text_file(path, "MZ?"); }
  ~PlantedFile() { ::DeleteFileW(sys::to_wide(path).c_str()); }
};

class Leftovers : public ::testing::Test {
 protected:
  // One keyword that nothing else on the machine contains; " v2" is too short to be another.
  std::string token_ = test::unique_name("Kxq");
  std::string program_ = token_ + " v2";
};

TEST_F(Leftovers, ScanFindsEachKindInOrderAndRemovalTakesThemAway) {
  const std::string appdata = env("APPDATA"), local = env("LOCALAPPDATA"),
                    data = env("ProgramData"), windows_temp = env("SystemRoot") + "\\Temp";
  const std::string at_limit = appdata + "\\" + token_ + " Data";
  test::write_file(at_limit + "\\a.bin", 10'485'000);
  test::write_file(at_limit + "\\sub\\b.bin", 760);
  test::write_file(appdata + "\\" + token_ + " Data Runtime\\c.bin", 1);  // vetoed
  const std::string above_limit = local + "\\" + token_ + " Cache";
  test::write_file(above_limit + "\\cache.bin", 10'485'761);
  const std::string same_name = data + "\\" + token_ + " Data";
  ASSERT_TRUE(sys::create_directories(same_name));  // empty: size 0
  const std::string log = windows_temp + "\\" + token_ + ".log";
  test::write_file(log, 5);

  test::TestKey machine(Hive::kLocalMachine, "SOFTWARE\\" + token_ + " Vendor");
  machine.set_text("InstallPath", "C:\\x");
  test::TestKey user(Hive::kCurrentUser, "SOFTWARE\\" + token_ + " Vendor");
  test::TestKey installed(Hive::kLocalMachine, std::string(test::kUninstallKey) + "\\" + token_);
  installed.set_text("DisplayName", program_);  // still a registration: not reported
  test::TestKey lost(Hive::kCurrentUser, std::string(test::kUninstallKey) + "\\" + token_ + "_old");
  lost.set_dword("DisplayName", 1);  // no text name left
  test::TestKey service(Hive::kLocalMachine, std::string(kServices) + "\\" + token_ + "Svc");
  service.set_dword("Start", 3);
  // Wine's scheduler keeps no task cache: the keys Windows would write go beside the task.
  const std::string task = "\\" + token_ + "\\Updater";
  ASSERT_EQ(demo::register_task(task, "C:\\windows\\system32\\cmd.exe"), "");
  ASSERT_TRUE(test::exists(env("SystemRoot") + "\\system32\\tasks" + task));
  const std::string task_id = demo::write_task_cache(task);
  const std::string cache = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache";
  test::TestKey cache_entry(Hive::kLocalMachine, cache + "\\Tasks\\" + task_id);
  test::TestKey cache_tree(Hive::kLocalMachine, cache + "\\Tree\\" + token_);

  SoftwareEntry entry;
  entry.name = program_;
  const LeftoverScanResult result = scan_leftovers(entry);
  EXPECT_EQ(result.software_name, program_);
  const std::vector<LeftoverItem> expected = {
      {LeftoverCategory::kFile, at_limit, 10'485'760, "残留文件: " + token_ + " Data", "low"},
      {LeftoverCategory::kFile, above_limit, 10'485'761, "残留文件: " + token_ + " Cache",
       "medium"},
      {LeftoverCategory::kFile, same_name, 0, "残留文件: " + token_ + " Data", "low"},
      {LeftoverCategory::kFile, log, 5, "残留文件: " + token_ + ".log", "low"},
      {LeftoverCategory::kRegistry, "HKLM\\SOFTWARE\\" + token_ + " Vendor", std::nullopt,
       "残留注册表项: " + token_ + " Vendor", "medium"},
      {LeftoverCategory::kRegistry, "HKCU\\SOFTWARE\\" + token_ + " Vendor", std::nullopt,
       "残留注册表项: " + token_ + " Vendor", "medium"},
      {LeftoverCategory::kRegistry, "HKCU\\" + lost.path(), std::nullopt,
       "残留注册表项: " + token_ + "_old", "medium"},
      {LeftoverCategory::kService, std::string(kServices) + "\\" + token_ + "Svc", std::nullopt,
       "残留服务: " + token_ + "Svc", "high"},
      {LeftoverCategory::kScheduledTask, task, std::nullopt, "残留计划任务: " + task, "high"},
  };
  EXPECT_EQ(result.items, expected);
  EXPECT_EQ(result.total_size, 10'485'760u + 10'485'761u + 5u);

  // A protected term in the program's name, or no name at all, finds nothing.
  entry.name = token_ + " Runtime";
  EXPECT_TRUE(scan_leftovers(entry).items.empty());
  entry.name = "";
  const LeftoverScanResult nameless = scan_leftovers(entry);
  EXPECT_TRUE(nameless.items.empty());
  EXPECT_EQ(nameless.total_size, 0u);

  const DeleteResult removed = remove(result.items);
  EXPECT_EQ(removed.deleted, expected.size());
  EXPECT_EQ(removed.failed, 0u);
  EXPECT_EQ(removed.errors, std::vector<std::string>{});
  EXPECT_EQ(removed.backups.size(), 3u);  // one per registry item
  for (const std::string& path : {at_limit, above_limit, same_name, log}) {
    EXPECT_FALSE(test::exists(path)) << path;
  }
  EXPECT_TRUE(test::exists(appdata + "\\" + token_ + " Data Runtime\\c.bin"));
  EXPECT_FALSE(test::key_exists(Hive::kLocalMachine, machine.path()));
  EXPECT_FALSE(test::key_exists(Hive::kCurrentUser, user.path()));
  EXPECT_FALSE(test::key_exists(Hive::kCurrentUser, lost.path()));
  EXPECT_FALSE(test::key_exists(Hive::kLocalMachine, service.path()));
  EXPECT_TRUE(test::key_exists(Hive::kLocalMachine, installed.path()));
  EXPECT_FALSE(test::exists(env("SystemRoot") + "\\system32\\tasks" + task));
  // The scheduler no longer knows the task: a second request skips it.
  const DeleteResult again = remove({item(LeftoverCategory::kScheduledTask, task)});
  EXPECT_EQ(again.deleted + again.failed, 0u);
  EXPECT_TRUE(again.errors.empty());

  (void)sys::remove_tree(appdata + "\\" + token_ + " Data Runtime");
}

// A name of ordinary words can match folders and keys Windows keeps; the deletion would refuse
// them, so they are not offered in the first place.
TEST_F(Leftovers, WhatTheGuardsProtectIsNeverOffered) {
  const std::string common_files = env("ProgramFiles") + "\\Common Files";
  const std::string user_programs = env("LOCALAPPDATA") + "\\Programs";
  ASSERT_TRUE(sys::create_directories(user_programs));
  ASSERT_TRUE(test::exists(common_files));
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
  ASSERT_TRUE(::SetCurrentDirectoryW(sys::to_wide(dir.path()).c_str()));
  ::SetEnvironmentVariableW(L"APPDATA", L".");
  SoftwareEntry entry;
  entry.name = program_;
  const LeftoverScanResult result = scan_leftovers(entry);
  ::SetEnvironmentVariableW(L"APPDATA", old_appdata.c_str());
  ::SetCurrentDirectoryW(old_folder);
  EXPECT_EQ(result.items, std::vector<LeftoverItem>{});
}

TEST_F(Leftovers, RegistryBackupImportsBackToTheSameKeyAndPlantedRegNeverRuns) {
  const std::string path = "SOFTWARE\\" + token_ + " Vendor";
  {
    test::TestKey key(Hive::kCurrentUser, path);
    key.set_text("", "default value");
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
    test::TestKey(Hive::kCurrentUser, path + "\\Empty");
    const Tree original = read_tree(Hive::kCurrentUser, path);

    // Copies of "reg.exe" beside the test program and in the current folder: if either ran
    // instead of the system's, the export would fail (they are not programs).
    test::TempDir current;
    const test::CurrentFolder in(current.path());
    const PlantedFile beside(test::executable_folder() + "\\reg.exe");
    const PlantedFile here(current / "reg.exe");

    const DeleteResult removed = remove({item(LeftoverCategory::kRegistry, "HKCU\\" + path)});
    EXPECT_EQ(removed.deleted, 1u);
    EXPECT_EQ(removed.failed, 0u) << (removed.errors.empty() ? "" : removed.errors[0]);
    ASSERT_EQ(removed.backups.size(), 1u);
    const std::string backup = removed.backups[0];
    const std::string prefix = *sys::temp_directory() + "\\keldrin_backup_";
    ASSERT_TRUE(backup.starts_with(prefix)) << backup;
    const std::string uuid = backup.substr(prefix.size(), 36);
    EXPECT_EQ(backup.substr(prefix.size() + 36), ".reg");
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    EXPECT_FALSE(test::key_exists(Hive::kCurrentUser, path));

    auto imported = sys::reg_import(backup);
    ASSERT_TRUE(imported);
    EXPECT_EQ(*imported, 0u);
    EXPECT_EQ(read_tree(Hive::kCurrentUser, path), original);
    ::DeleteFileW(sys::to_wide(backup).c_str());
  }
  (void)sys::delete_key_tree(Hive::kCurrentUser, path);
}

TEST_F(Leftovers, AKeyWhoseBackupFailsStays) {
  (void)sys::is_protected_path("C:\\");  // the guard gathers its folders with the real TMP
  test::TestKey key(Hive::kCurrentUser, "SOFTWARE\\" + token_ + " Vendor");
  key.set_text("Keep", "me");
  test::TestKey machine(Hive::kLocalMachine, "SOFTWARE\\" + token_ + " Machine");
  const std::vector<std::string> before = backup_files();
  {
    // reg cannot write into a folder that does not exist.
    const std::wstring old_tmp = sys::to_wide(env("TMP"));
    ::SetEnvironmentVariableW(L"TMP", L"C:\\keldrin-no-such-folder");
    const DeleteResult result =
        remove({item(LeftoverCategory::kRegistry, "HKCU\\" + key.path()),
                item(LeftoverCategory::kRegistry, "HKLM\\" + machine.path())});
    ::SetEnvironmentVariableW(L"TMP", old_tmp.c_str());
    EXPECT_EQ(result.deleted, 0u);
    EXPECT_EQ(result.failed, 2u);
    EXPECT_TRUE(result.backups.empty());
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_EQ(result.errors[0],
              "删除注册表失败 HKCU\\" + key.path() + ": 注册表备份失败，未删除: reg export 返回 1");
    EXPECT_TRUE(result.errors[1].starts_with("删除注册表失败 HKLM\\" + machine.path() +
                                             ": 注册表备份失败，未删除: "))
        << result.errors[1];
  }
  EXPECT_TRUE(test::key_exists(Hive::kCurrentUser, key.path()));
  EXPECT_TRUE(test::key_exists(Hive::kLocalMachine, machine.path()));

  // A key that is not there fails with the system's answer, and nothing is exported.
  const DeleteResult missing =
      remove({item(LeftoverCategory::kRegistry, "HKCU\\SOFTWARE\\" + token_ + " Gone")});
  EXPECT_EQ(missing.failed, 1u);
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_TRUE(missing.errors[0].ends_with("(os error 2)")) << missing.errors[0];
  EXPECT_EQ(backup_files(), before);
}

TEST_F(Leftovers, GuardsRefuseBeforeAnythingIsExportedOrDeleted) {
  test::TestKey boot(Hive::kLocalMachine, std::string(kServices) + "\\" + token_ + "Boot");
  boot.set_dword("Start", 0);
  test::TestKey system(Hive::kLocalMachine, std::string(kServices) + "\\" + token_ + "Sys");
  system.set_dword("Start", 1);
  test::TestKey on_demand(Hive::kLocalMachine, std::string(kServices) + "\\" + token_ + "Demand");
  on_demand.set_dword("Start", 3);
  const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  test::TestKey run_key(Hive::kCurrentUser, run);
  const std::vector<std::string> before = backup_files();
  const std::string appdata = env("APPDATA"), data = env("ProgramData");
  const std::string boot_path = std::string(kServices) + "\\" + token_ + "Boot";
  const std::string system_path = std::string(kServices) + "\\" + token_ + "Sys";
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
  EXPECT_EQ(result.failed, 7u);
  EXPECT_EQ(result.deleted, 1u);
  EXPECT_TRUE(result.backups.empty());
  EXPECT_EQ(backup_files(), before);
  EXPECT_TRUE(test::exists(appdata));
  EXPECT_TRUE(test::exists(data));
  EXPECT_TRUE(test::key_exists(Hive::kCurrentUser, run));
  EXPECT_TRUE(test::key_exists(Hive::kLocalMachine, boot.path()));
  EXPECT_TRUE(test::key_exists(Hive::kLocalMachine, system.path()));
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
  EXPECT_EQ(result.deleted, 1u);
  EXPECT_EQ(result.failed, 2u);
  ASSERT_EQ(result.errors.size(), 2u);
  EXPECT_TRUE(result.errors[0].starts_with("删除文件失败 " + (dir / "held.bin") + ": "));
  EXPECT_TRUE(result.errors[0].ends_with("(os error 32)")) << result.errors[0];
  EXPECT_TRUE(result.errors[1].starts_with("删除文件失败 " + (dir / "busy") + ": "));
  EXPECT_FALSE(test::exists(dir / "folder"));
  EXPECT_TRUE(test::exists(dir / "held.bin"));
  EXPECT_TRUE(test::exists(dir / "busy\\held.bin"));
}

TEST_F(Leftovers, OrphanedRegistrations) {
  test::TempDir dir;
  ASSERT_TRUE(sys::create_directories(dir / "present"));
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
  std::vector<std::unique_ptr<test::TestKey>> keys;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    const std::string name = test::unique_name(token_);
    keys.push_back(std::make_unique<test::TestKey>(Hive::kLocalMachine,
                                                   std::string(test::kUninstallKey) + "\\" + name));
    if (c.location && c.type == REG_DWORD) {
      keys.back()->set_dword("InstallLocation", 1);
    } else if (c.location) {
      std::string text = c.location;
      if (auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir.path());
      keys.back()->set_text("InstallLocation", text, c.type);
    }
    if (c.orphan) {
      expected.push_back("HKLM\\" + std::string(test::kUninstallKey) + "\\" + name);
    }
  }
  // Only the machine's 64-bit uninstall key is examined.
  test::TestKey user(Hive::kCurrentUser,
                     std::string(test::kUninstallKey) + "\\" + test::unique_name(token_));
  user.set_text("InstallLocation", dir / "gone");
  test::TestKey wow(Hive::kLocalMachine,
                    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                        test::unique_name(token_));
  wow.set_text("InstallLocation", dir / "gone");

  const auto found = [&] {
    std::vector<std::string> paths;
    for (const LeftoverItem& i : deep_scan_orphans()) {
      if (i.path.find(token_) == std::string::npos) continue;
      EXPECT_EQ(i.category, LeftoverCategory::kRegistry);
      EXPECT_EQ(i.risk, "medium");
      EXPECT_EQ(i.size_bytes, std::nullopt);
      EXPECT_EQ(i.description,
                "孤立注册表项 (安装目录已不存在): " + i.path.substr(i.path.rfind('\\') + 1));
      paths.push_back(i.path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found(), expected);
  // Once its folder is gone, the first registration is an orphan too.
  ASSERT_TRUE(sys::remove_tree(dir / "present"));
  EXPECT_EQ(found().size(), expected.size() + 2);
}

}  // namespace
}  // namespace keldrin
