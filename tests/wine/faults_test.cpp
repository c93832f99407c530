// Faults in the middle of work, each with the result the program promises: what is gone, what
// stays, and what the caller is told.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/inventory.h"
#include "leftovers/items.h"
#include "leftovers/removal.h"
#include "leftovers/scanner.h"
#include "monitor/restore.h"
#include "system/files.h"
#include "system/registry.h"
#include "system/wide.h"
#include "uninstall/uninstaller.h"
#include "wine/support/fixture.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

using namespace std::chrono_literals;

void write_wide_file(const std::wstring& path, std::size_t length) {
  HANDLE file = ::CreateFileW(sys::long_path(path).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string bytes(length, 'k');
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

// Expected: the walk goes on past entries that vanish under it, counts what it saw, and ends.
TEST(Faults, EntriesVanishingDuringASizeWalk) {
  test::TempDir dir;
  for (int folder = 0; folder < 20; ++folder) {
    for (int file = 0; file < 20; ++file) {
      test::write_file(dir / ("f" + std::to_string(folder) + "\\" + std::to_string(file)), 10);
    }
  }
  std::uint64_t seen = 0;
  int removed_folders = 0;
  sys::walk_tree(dir.path(), sys::LinkPolicy::kSkip, [&](const sys::WalkEntry& entry) {
    if (!entry.is_directory) {
      seen += entry.length;
      return;
    }
    // Every other folder goes before the walk reaches it.
    if (++removed_folders % 2 == 0) {
      EXPECT_TRUE(sys::remove_tree(sys::from_wide(entry.path)));
    }
  });
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, 20u * 20u * 10u);
  EXPECT_EQ(dir_size(dir.path()), 10u * 20u * 10u);
}

// Expected: the snapshot's walk goes on past folders that vanish under it; what it reported
// before they went stays reported, and nothing below a vanished folder is.
TEST(Faults, EntriesVanishingDuringASnapshotWalk) {
  test::TempDir dir;
  for (int folder = 0; folder < 10; ++folder) {
    for (int file = 0; file < 10; ++file) {
      test::write_file(dir / ("f" + std::to_string(folder) + "\\" + std::to_string(file)), 1);
    }
  }
  std::vector<std::string> seen;
  sys::CanonicalWalk walk;
  ASSERT_TRUE(walk.walk(dir.path(), [&](std::string_view path) {
    seen.emplace_back(path);
    // The first folder reported goes at once, before the walk can enter it.
    if (seen.size() == 1) {
      EXPECT_TRUE(sys::remove_tree(std::string(path)));
    }
  }));
  EXPECT_EQ(seen.size(), 10u + 9u * 10u);
}

// Expected: a program folder deeper than MAX_PATH is removed whole by forced removal.
TEST(Faults, PathsLongerThan260Characters) {
  test::TempDir dir;
  const std::string folder = dir / "Deep App";
  std::string deep = folder;
  for (int i = 0; i < 8; ++i) deep += "\\" + std::string(40, static_cast<char>('a' + i));
  ASSERT_TRUE(sys::create_directories(deep));
  write_wide_file(sys::to_wide(deep + "\\data.bin"), 5);
  ASSERT_GT(deep.size(), 300u);
  EXPECT_EQ(dir_size(folder), 5u);
  test::TestKey key{sys::Hive::kCurrentUser,
                    std::string(test::kUninstallKey) + "\\" + test::unique_name("KeldrinDeep")};
  SoftwareEntry entry;
  entry.name = "Deep App";
  entry.install_location = folder;
  entry.registry_key = key.path();
  entry.source = "HKCU";
  auto result = uninstall_entry(entry, false);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->success) << result->message;
  EXPECT_FALSE(test::exists(folder));
}

// Expected: a registry key whose name is not valid UTF-16 is left out of every list (the
// installed programs, the leftovers), since a repaired name would open, or delete, another key.
// (File names with an unpaired surrogate cannot be made under Wine, which keeps file names in
// UTF-8; on Windows the walks and deletes work on the names as the system gives them.)
TEST(Faults, RegistryNamesWithUnpairedSurrogates) {
  const std::string token = test::unique_name("Kxq");
  const std::wstring odd = sys::to_wide(token) + wchar_t(0xD800);
  const std::wstring registration = sys::to_wide(std::string(test::kUninstallKey) + "\\") + odd;
  const std::wstring vendor = L"SOFTWARE\\" + odd;
  for (const std::wstring& path : {registration, vendor}) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring name = sys::to_wide(token + " Odd");
    ::RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                     static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  // Beside them a well-named key, which the scan does find.
  test::TestKey plain{sys::Hive::kCurrentUser, "SOFTWARE\\" + token + "-plain"};
  for (const SoftwareEntry& e : scan_software()) EXPECT_NE(e.name, token + " Odd");
  SoftwareEntry program;
  program.name = token;
  std::vector<std::string> found;
  for (const LeftoverItem& item : scan_leftovers(program).items) found.push_back(item.path);
  EXPECT_EQ(found, std::vector<std::string>{"HKCU\\SOFTWARE\\" + token + "-plain"});
  ::RegDeleteTreeW(HKEY_CURRENT_USER, registration.c_str());
  ::RegDeleteTreeW(HKEY_CURRENT_USER, vendor.c_str());
}

// Expected: deleting a folder that holds a link to itself and a link to a folder elsewhere ends
// at once, follows neither link, deletes the folder's own files and leaves the other folder's
// files alone. (Wine cannot remove a Unix symbolic link with RemoveDirectoryW, so there the
// call ends with that error once the folder's own files are gone.)
TEST(Faults, LinkCyclesInADeletedTree) {
  const std::string root = "C:\\keldrin-links\\delete-me";
  if (!test::exists(root)) GTEST_SKIP() << "the link fixtures are made by the Wine test rig";
  auto removed = sys::remove_tree(root);
  if (!removed) {
    EXPECT_FALSE(removed.error().refused);
  }
  EXPECT_FALSE(test::exists(root + "\\own.bin"));
  EXPECT_TRUE(test::exists("C:\\keldrin-links\\elsewhere\\big.bin"));
}

// Expected: read-only files are removed with the folder, by forced removal and by a leftover
// deletion alike.
TEST(Faults, ReadOnlyFiles) {
  test::TempDir dir;
  test::write_file(dir / "Kxq Tools\\ro.bin", 4);
  ::SetFileAttributesW(sys::to_wide(dir / "Kxq Tools\\ro.bin").c_str(), FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW(sys::to_wide(dir / "Kxq Tools").c_str(), FILE_ATTRIBUTE_READONLY);
  const DeleteResult result = delete_leftovers(
      DeleteRequest{{make_leftover_item(LeftoverCategory::kFile, dir / "Kxq Tools", 4)}});
  EXPECT_EQ(result.deleted, 1u);
  EXPECT_FALSE(test::exists(dir / "Kxq Tools"));
}

// The process ids of programs with this file name.
std::vector<DWORD> processes_named(const std::wstring& file_name) {
  std::vector<DWORD> ids;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, file_name.c_str()) == 0) ids.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return ids;
}

// Expected: a file another process holds open without sharing deletion is never forced. Forced
// removal stops deleting that folder at the first entry it cannot remove, still removes the
// registration, and names the folder as failed; leftover deletion and undo report the file with
// the system's reason (os error 32). The file is untouched.
TEST(Faults, AFileHeldByAnotherProcess) {
  test::TempDir dir;
  const std::string folder = dir / "Held App";
  const std::string held = folder + "\\data.bin";
  const std::string release = dir / "release";
  test::write_file(folder + "\\app.exe", 10);
  test::write_file(folder + "\\lib\\core.dll", 10);
  test::write_text_file(release, "");
  // The fixture creates the file with no sharing at all and keeps it until `release` is gone.
  test::FixtureProgram holder("holder.exe", {"hold_while=" + release, "busy_marker=" + held});
  std::wstring command_line = L"\"" + sys::to_wide(holder.program()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
  ::CloseHandle(info.hThread);
  for (int i = 0; i < 200 && !test::exists(held); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(test::exists(held));

  test::TestKey key{sys::Hive::kCurrentUser,
                    std::string(test::kUninstallKey) + "\\" + test::unique_name("KeldrinHeld")};
  key.set_text("DisplayName", "Held App");
  SoftwareEntry entry;
  entry.name = "Held App";
  entry.install_location = folder;
  entry.registry_key = key.path();
  entry.source = "HKCU";
  const auto forced = uninstall_entry(entry, false);
  ASSERT_TRUE(forced);
  EXPECT_FALSE(forced->success);
  EXPECT_TRUE(forced->message.starts_with("部分完成。成功: 注册表: " + key.path() +
                                          "; 错误: 删除目录失败 " + folder + ": "))
      << forced->message;
  EXPECT_FALSE(sys::RegistryKey::open(sys::Hive::kCurrentUser, key.path()));
  EXPECT_TRUE(test::exists(folder));

  const DeleteResult leftovers =
      delete_leftovers(DeleteRequest{{make_leftover_item(LeftoverCategory::kFile, held)}});
  EXPECT_EQ(leftovers.deleted, 0u);
  ASSERT_EQ(leftovers.errors.size(), 1u);
  EXPECT_TRUE(leftovers.errors[0].starts_with("删除文件失败 " + held + ": "))
      << leftovers.errors[0];
  EXPECT_TRUE(leftovers.errors[0].ends_with("(os error 32)")) << leftovers.errors[0];

  const RestoreResult undone = restore_diff(SnapshotDiff{{"\\\\?\\" + held}, {}});
  EXPECT_EQ(undone.restored_files, 0u);
  ASSERT_EQ(undone.errors.size(), 1u);
  EXPECT_TRUE(undone.errors[0].ends_with("(os error 32)")) << undone.errors[0];
  EXPECT_TRUE(test::exists(held));

  ::DeleteFileW(sys::to_wide(release).c_str());
  EXPECT_EQ(::WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  ::CloseHandle(info.hProcess);
}

// Expected: an uninstaller killed half-way is a failed uninstall ("卸载程序返回非零状态"),
// answered as soon as it is gone, and the registration it had not removed yet stays.
TEST(Faults, AnUninstallerKilledHalfWay) {
  test::TestKey key{sys::Hive::kCurrentUser,
                    std::string(test::kUninstallKey) + "\\" + test::unique_name("KeldrinKilled")};
  key.set_text("DisplayName", "Killed App");
  const std::string exe = test::unique_name("halfway") + ".exe";
  test::FixtureProgram fixture(exe, {"sleep_ms=120000", "remove_key=HKCU\\" + key.path()});
  SoftwareEntry entry;
  entry.name = "Killed App";
  entry.uninstall_string = "\"" + fixture.program() + "\"";
  entry.registry_key = key.path();
  entry.source = "HKCU";
  auto running = std::async(std::launch::async, [&] { return uninstall_entry(entry, false); });
  std::vector<DWORD> ids;
  for (int i = 0; i < 200 && ids.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    ids = processes_named(sys::to_wide(exe));
  }
  ASSERT_FALSE(ids.empty());
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, ids.front());
  ASSERT_NE(process, nullptr);
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
  const auto result = running.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->message, "卸载程序返回非零状态");
  EXPECT_TRUE(sys::RegistryKey::open(sys::Hive::kCurrentUser, key.path()));
}

}  // namespace
}  // namespace keldrin
