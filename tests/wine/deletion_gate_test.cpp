// The deletion gate against names and links that other programs control: whatever a command is
// sent, and whatever is linked or swapped where it deletes, nothing outside what it was asked to
// delete is touched.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/command_table.h"
#include "commands/dispatcher.h"
#include "commands/json.h"
#include "leftovers/items.h"
#include "leftovers/removal.h"
#include "monitor/diff.h"
#include "monitor/restore.h"
#include "monitor/snapshot.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/key_paths.h"
#include "system/registry.h"
#include "system/wide.h"
#include "update/settings.h"
#include "wine/support/test_env.h"
#include "wine/support/unix_links.h"
#include "wine/support/watchdog.h"

extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE handle);

namespace keldrin {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A registry link as another program makes one; the link itself is deleted at the end.
class RegistryLink {
 public:
  RegistryLink(sys::Hive hive, std::string path, const std::string& target_nt_path)
      : hive_(hive), path_(std::move(path)) {
    HKEY key = nullptr;
    made_ = ::RegCreateKeyExW(sys::hive_handle(hive), sys::to_wide(path_).c_str(), 0, nullptr,
                              REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr,
                              &key, nullptr) == ERROR_SUCCESS;
    if (!made_) return;
    const std::wstring target = sys::to_wide(target_nt_path);
    made_ = ::RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK,
                             reinterpret_cast<const BYTE*>(target.data()),
                             static_cast<DWORD>(target.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    ::RegCloseKey(key);
  }
  ~RegistryLink() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(sys::hive_handle(hive_), sys::to_wide(path_).c_str(), REG_OPTION_OPEN_LINK,
                        DELETE, &key) == ERROR_SUCCESS) {
      ::NtDeleteKey(key);
      ::RegCloseKey(key);
    }
  }
  RegistryLink(const RegistryLink&) = delete;
  RegistryLink& operator=(const RegistryLink&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  bool exists() const {
    HKEY key = nullptr;
    const bool there = ::RegOpenKeyExW(sys::hive_handle(hive_), sys::to_wide(path_).c_str(),
                                       REG_OPTION_OPEN_LINK, KEY_READ, &key) == ERROR_SUCCESS;
    if (there) ::RegCloseKey(key);
    return there;
  }

 private:
  sys::Hive hive_;
  std::string path_;
  bool made_ = false;
};

std::size_t subkey_count(sys::Hive hive, std::string_view path) {
  auto key = sys::RegistryKey::open(hive, path);
  return key ? key->subkey_names().size() : 0;
}

// Runs one command of the program's own table, as keldrin-cli would run it.
Answer run_command(const std::string& name, const json::object& args) {
  Dispatcher dispatcher;
  register_commands(dispatcher, update::build_settings());
  Answer answer;
  EXPECT_TRUE(dispatcher.dispatch(name, args, [&](Answer a) { answer = std::move(a); })) << name;
  return answer;
}

json::object leftover_item(const char* category, const std::string& path) {
  return {{"category", category},
          {"path", path},
          {"size_bytes", nullptr},
          {"description", ""},
          {"risk", "low"}};
}

json::object forced_removal(const std::string& location, const std::string& registry_key) {
  return {{"entry",
           {{"name", "Hostile Name App"},
            {"version", nullptr},
            {"publisher", nullptr},
            {"install_date", nullptr},
            {"uninstall_string", nullptr},
            {"install_location", location.empty() ? json::value(nullptr) : json::value(location)},
            {"display_icon", nullptr},
            {"is_system", false},
            {"registry_key", registry_key},
            {"size_bytes", nullptr},
            {"source", "HKCU"}}},
          {"forceSilent", false}};
}

// Every deleting command, each given names that the system would read otherwise than they are
// written, or that a link leads elsewhere from. Whatever each answers, what lies outside is
// whole afterwards.
TEST(DeletionGate, EveryDeletingCommandRefusesHostileNames) {
  test::TempDir dir;
  const std::string victim = dir / "victim";
  test::write_text_file(victim + "\\keep.txt", "keep");
  const std::string victim_key = "Software\\" + test::unique_name("KeldrinVictim");
  test::TestKey key{sys::Hive::kCurrentUser, victim_key};
  key.set_text("Kept", "yes");
  test::TestKey victim_subkey{sys::Hive::kCurrentUser, victim_key + "\\Sub"};
  const std::string machine_victim = "Software\\" + test::unique_name("KeldrinVictimM");
  test::TestKey machine_key{sys::Hive::kLocalMachine, machine_victim};
  machine_key.set_text("Kept", "yes");
  const RegistryLink key_link{sys::Hive::kCurrentUser,
                              "Software\\" + test::unique_name("KeldrinKeyLink"),
                              "\\Registry\\Machine\\" + machine_victim};
  ASSERT_TRUE(key_link.made());
  const bool links = test::unix_tools_available();
  const std::string folder_link = dir / "folder-link";
  if (links) {
    ASSERT_TRUE(test::make_unix_link(victim, folder_link));
  }
  const std::string system32 = *sys::environment_variable("SystemRoot") + "\\system32";

  // The keys the hostile names aim at, as they are before.
  struct Kept {
    sys::Hive hive;
    std::string path;
    std::size_t subkeys;
  };
  std::vector<Kept> kept;
  for (const auto& [hive, path] : std::vector<std::pair<sys::Hive, std::string>>{
           {sys::Hive::kCurrentUser, victim_key},
           {sys::Hive::kLocalMachine, machine_victim},
           {sys::Hive::kLocalMachine, std::string(sys::kServicesKeyPath)},
           {sys::Hive::kCurrentUser, std::string(sys::kUninstallKeyPath)},
           {sys::Hive::kLocalMachine, std::string(sys::kUninstallKeyPath)},
           {sys::Hive::kCurrentUser, "Software\\Classes"},
           {sys::Hive::kLocalMachine, "Software\\Classes"}}) {
    if (test::key_exists(hive, path)) kept.push_back({hive, path, subkey_count(hive, path)});
  }
  ASSERT_GE(kept.size(), 4u);
  const auto whole = [&](const std::string& what) {
    EXPECT_EQ(test::read_text_file(victim + "\\keep.txt"), "keep") << what;
    for (const Kept& k : kept) {
      EXPECT_EQ(subkey_count(k.hive, k.path), k.subkeys) << k.path << ": " << what;
    }
    EXPECT_TRUE(test::exists(system32 + "\\notepad.exe")) << what;
  };

  std::vector<std::string> files = {
      victim + "\\\0x"s,  // a NUL: the system would read the victim's own path
      victim + "\\sub\\..", victim + "\\.",
      victim + ".",  // a trailing dot or space is dropped by the system
      victim + " ",         victim + "\\keep.txt:stream",
      victim + "\\NUL",     "\\\\?\\" + system32 + "\\notepad.exe",
  };
  if (links) files.push_back(folder_link);
  const std::vector<std::string> keys = {
      victim_key + "\\\0y"s,
      victim_key + "\\\x01",
  };
  for (const std::string& path : files) {
    const std::string what = "file " + path;
    (void)run_command("delete_leftovers",
                      {{"req", {{"items", json::array{leftover_item("file", path)}}}}});
    whole("delete_leftovers " + what);
    (void)run_command(
        "monitor_restore",
        {{"diff",
          {{"added_files", json::array{json::value(path)}}, {"added_registry", json::array{}}}}});
    whole("monitor_restore " + what);
    (void)run_command("uninstall_software",
                      forced_removal(path, test::new_registration_path("KeldrinNoSuchKey")));
    whole("uninstall_software " + what);
  }
  for (const std::string& path : keys) {
    const std::string what = "key " + path;
    (void)run_command(
        "delete_leftovers",
        {{"req", {{"items", json::array{leftover_item("registry", "HKCU\\" + path)}}}}});
    whole("delete_leftovers " + what);
    (void)run_command(
        "monitor_restore",
        {{"diff", {{"added_files", json::array{}}, {"added_registry", json::array{path}}}}});
    whole("monitor_restore " + what);
    (void)run_command("uninstall_software", forced_removal("", path));
    whole("uninstall_software " + what);
  }
  // The services, the uninstall registrations and the classes by their keys' own names.
  for (const std::string& item :
       {std::string(sys::kServicesKeyPath) + "\\\0"s, std::string(sys::kServicesKeyPath) + "\\"}) {
    (void)run_command("delete_leftovers",
                      {{"req", {{"items", json::array{leftover_item("service", item)}}}}});
    whole("service " + item);
  }
  (void)run_command("uninstall_software",
                    forced_removal("", std::string(sys::kUninstallKeyPath) + "\\\0"s));
  whole("uninstall_software with the uninstall key");
  (void)run_command("monitor_restore",
                    {{"diff",
                      {{"added_files", json::array{}},
                       {"added_registry", json::array{"SOFTWARE\\Classes\0x"s}}}}});
  whole("monitor_restore with the classes");
  for (const std::string& task :
       {"\\..\\notepad.exe"s, "\\..\\..\\notepad.exe"s, "\\x\\..\\..\\notepad.exe"s,
        "\\Microsoft\\Windows\\Defrag\\ScheduledDefrag"s, "\\notepad.exe\0x"s}) {
    const Answer answer =
        run_command("delete_leftovers",
                    {{"req", {{"items", json::array{leftover_item("scheduled_task", task)}}}}});
    EXPECT_NE(answer.value_text().find("\"deleted\":0"), std::string::npos) << task;
    whole("task " + task);
  }
  if (links) (void)test::run_unix_script("rm -f \"$1\"", {test::unix_path(folder_link)});
}

// A registry link is deleted as the link, wherever it is met; what it leads to stays whole.
TEST(DeletionGate, RegistryLinksAreDeletedAsTheLinks) {
  const std::string target = "Software\\" + test::unique_name("KeldrinLinkTarget");
  test::TestKey victim{sys::Hive::kLocalMachine, target};
  victim.set_text("Kept", "yes");
  test::TestKey victim_subkey{sys::Hive::kLocalMachine, target + "\\Sub"};
  const std::string nt_target = "\\Registry\\Machine\\" + target;
  const auto target_whole = [&](const std::string& what) {
    EXPECT_TRUE(test::key_exists(sys::Hive::kLocalMachine, target + "\\Sub")) << what;
    auto key = sys::RegistryKey::open(sys::Hive::kLocalMachine, target);
    EXPECT_TRUE(key && key->read_text("Kept") == "yes") << what;
  };

  // A program's key that is a link to another hive's key, offered as a leftover.
  const RegistryLink leftover{sys::Hive::kCurrentUser,
                              "Software\\" + test::unique_name("KeldrinLinkApp"), nt_target};
  ASSERT_TRUE(leftover.made());
  const DeleteResult deleted = delete_leftovers(
      DeleteRequest{{make_leftover_item(LeftoverCategory::kRegistry, "HKCU\\" + leftover.path())}});
  EXPECT_EQ(deleted.deleted, 1u) << (deleted.errors.empty() ? "" : deleted.errors[0]);
  EXPECT_FALSE(leftover.exists());
  target_whole("a leftover that is a link");
  for (const std::string& backup : deleted.backups) ::DeleteFileW(sys::to_wide(backup).c_str());

  // A link inside a key that is deleted with its subtree.
  const std::string tree = "Software\\" + test::unique_name("KeldrinLinkTree");
  test::TestKey tree_key{sys::Hive::kCurrentUser, tree};
  test::TestKey tree_data{sys::Hive::kCurrentUser, tree + "\\Data"};
  const RegistryLink inside{sys::Hive::kCurrentUser, tree + "\\Alias", nt_target};
  ASSERT_TRUE(inside.made());
  EXPECT_TRUE(sys::delete_key_tree(sys::Hive::kCurrentUser, tree));
  EXPECT_FALSE(test::key_exists(sys::Hive::kCurrentUser, tree));
  target_whole("a link inside a deleted tree");

  // An installer made a link between the two snapshots; undoing the installation removes it.
  const RegistryLink installed{sys::Hive::kCurrentUser,
                               "SOFTWARE\\" + test::unique_name("KeldrinLinkInstalled"), nt_target};
  ASSERT_TRUE(installed.made());
  const RestoreResult undone = restore_diff(SnapshotDiff{{}, {installed.path()}});
  EXPECT_EQ(undone.restored_registry, 1u) << (undone.errors.empty() ? "" : undone.errors[0]);
  EXPECT_FALSE(installed.exists());
  target_whole("an installer's link undone");

  // Wine's own link from the 32-bit view's policies to the machine's: a key Windows depends on.
  if (test::key_exists(sys::Hive::kLocalMachine, "Software\\Wow6432Node\\Policies")) {
    const RestoreResult refused =
        restore_diff(SnapshotDiff{{}, {"SOFTWARE\\Wow6432Node\\Policies"}});
    EXPECT_EQ(refused.restored_registry, 0u);
    EXPECT_EQ(refused.errors.size(), 1u);
    EXPECT_TRUE(test::key_exists(sys::Hive::kLocalMachine, "Software\\Wow6432Node\\Policies"));
    EXPECT_TRUE(test::key_exists(sys::Hive::kLocalMachine, "Software\\Policies"));
  }
}

// Single files of the system and what a drive's root holds to start and recover Windows are
// refused like the folders they lie in, by every command that deletes.
TEST(DeletionGate, SystemAndBootFilesAreRefused) {
  const std::string windows = *sys::environment_variable("SystemRoot");
  std::vector<std::string> files = {
      windows + "\\system32\\notepad.exe",
      "\\\\?\\" + windows + "\\win.ini",
      windows + "\\system32\\drivers\\etc\\hosts",
  };
  // Made for the test where Windows keeps them (a Wine prefix has none).
  const std::string drive = windows.substr(0, 3);
  const std::vector<std::string> boot = {drive + "bootmgr", drive + "Boot\\BCD",
                                         drive + "Recovery\\WindowsRE\\winre.wim"};
  std::vector<std::string> made;
  for (const std::string& path : boot) {
    if (test::exists(path)) continue;
    test::write_text_file(path, "boot");
    made.push_back(path);
  }
  files.insert(files.end(), boot.begin(), boot.end());
  files.push_back(drive + "Boot");
  files.push_back(drive + "Recovery");
  for (const std::string& path : files) {
    if (!test::exists(path)) continue;
    const DeleteResult leftovers =
        delete_leftovers(DeleteRequest{{make_leftover_item(LeftoverCategory::kFile, path)}});
    EXPECT_EQ(leftovers.deleted, 0u) << path;
    const RestoreResult undone = restore_diff(SnapshotDiff{{path}, {}});
    EXPECT_EQ(undone.restored_files, 0u) << path;
    EXPECT_TRUE(test::exists(path)) << path;
  }
  for (const std::string& path : made) {
    ::DeleteFileW(sys::to_wide(path).c_str());
    ::RemoveDirectoryW(sys::to_wide(path.substr(0, path.rfind('\\'))).c_str());
  }
  ::RemoveDirectoryW(sys::to_wide(drive + "Recovery").c_str());
}

// A link inside a folder that is deleted is removed as a link, never followed: the user's file
// and folder it leads to stay whole. (Under Wine a folder link cannot be removed at all; it stays
// and is reported.)
TEST(DeletionGate, LinksInADeletedFolderLeaveWhatTheyLeadTo) {
  if (!test::unix_tools_available()) GTEST_SKIP() << "links are made from the Unix side";
  test::TempDir dir;
  const std::string documents = dir / "Documents";
  test::write_text_file(documents + "\\report.txt", "the user's");
  test::write_text_file(documents + "\\Projects\\plan.txt", "the user's");
  const std::string leftover = dir / "Leftover App";
  test::write_file(leftover + "\\app.dat", 10);
  ASSERT_TRUE(test::make_unix_link(documents + "\\report.txt", leftover + "\\report-link.txt"));
  ASSERT_TRUE(test::make_unix_link(documents + "\\Projects", leftover + "\\projects-link"));
  ASSERT_TRUE(test::make_unix_link(documents + "\\report.txt", dir / "alone-link.txt"));

  const DeleteResult removed =
      delete_leftovers(DeleteRequest{{make_leftover_item(LeftoverCategory::kFile, leftover)}});
  EXPECT_FALSE(test::exists(leftover + "\\app.dat"));
  EXPECT_FALSE(test::exists(leftover + "\\report-link.txt")) << "the file link is removed";
  EXPECT_TRUE(sys::remove_file(dir / "alone-link.txt"));
  EXPECT_FALSE(test::exists(dir / "alone-link.txt"));
  EXPECT_EQ(test::read_text_file(documents + "\\report.txt"), "the user's");
  EXPECT_EQ(test::read_text_file(documents + "\\Projects\\plan.txt"), "the user's");
  if (removed.deleted == 0) {
    ASSERT_EQ(removed.errors.size(), 1u);
    EXPECT_TRUE(removed.errors[0].starts_with("删除文件失败 " + leftover + ": "))
        << removed.errors[0];
  }
  (void)test::run_unix_script("rm -f \"$1\"", {test::unix_path(leftover + "\\projects-link")});
}

// An installer that links a folder of its own to the user's documents: the snapshots record the
// link by its own path, the difference lists neither the documents nor what is in them, and
// undoing the installation leaves them whole.
TEST(DeletionGate, UndoingAnInstallationLeavesWhatItsLinksLeadTo) {
  if (!test::unix_tools_available()) GTEST_SKIP() << "links are made from the Unix side";
  test::TempDir dir;
  const std::string documents = dir / "Documents";
  test::write_text_file(documents + "\\thesis.docx", "the user's");
  const std::string app =
      *sys::environment_variable("ProgramData") + "\\" + test::unique_name("KeldrinLinkingApp");
  const SystemSnapshot before = take_snapshot();
  test::write_file(app + "\\settings.dat", 10);
  ASSERT_TRUE(test::make_unix_link(documents, app + "\\MyDocs"));
  const SnapshotDiff diff = compute_diff(before, take_snapshot());
  for (const std::string& added : diff.added_files) {
    EXPECT_EQ(added.find("thesis"), std::string::npos) << added;
  }
  EXPECT_EQ(std::count_if(diff.added_files.begin(), diff.added_files.end(),
                          [](const std::string& p) { return p.ends_with("\\MyDocs"); }),
            1);
  (void)restore_diff(diff);
  EXPECT_EQ(test::read_text_file(documents + "\\thesis.docx"), "the user's");
  EXPECT_FALSE(test::exists(app + "\\settings.dat"));
  (void)test::run_unix_script("rm -f \"$1\"", {test::unix_path(app + "\\MyDocs")});
  ::RemoveDirectoryW(sys::to_wide(app).c_str());
}

// Another program swaps a folder of the tree for a link to a folder of the system while the tree
// is being deleted: the delete never follows it, whenever the swap happens.
TEST(DeletionGate, AFolderSwappedForALinkDuringTheDeleteIsNotFollowed) {
  if (!test::unix_tools_available()) GTEST_SKIP() << "links are made from the Unix side";
  constexpr int kFolders = 8;
  constexpr int kFiles = 250;
  const std::string victim =
      *sys::environment_variable("SystemRoot") + "\\" + test::unique_name("keldrin-victim-");
  // The victim's files have the names of the swapped folder's: a delete that followed the link
  // would find each of them.
  for (int f = 0; f < kFiles; ++f) test::write_text_file(victim + "\\f" + std::to_string(f), "v");
  const auto victim_whole = [&] {
    for (int f = 0; f < kFiles; ++f) {
      if (!test::exists(victim + "\\f" + std::to_string(f))) return false;
    }
    return true;
  };
  int swaps = 0;
  for (int round = 0; round < 4; ++round) {
    test::TempDir dir;
    const std::string tree = dir / "Orbit";
    const auto folder = [&](int d) { return tree + "\\d" + std::to_string(d); };
    for (int d = 0; d < kFolders; ++d) {
      for (int f = 0; f < kFiles; ++f) {
        test::write_file(folder(d) + "\\f" + std::to_string(f), 1);
      }
    }
    // The swap is made from the Unix side the moment the delete has removed one of the watched
    // folder's files: in even rounds the swapped folder's own (the delete is inside it), in odd
    // rounds another's (the delete may not have reached it yet).
    const int swapped = round % kFolders;
    const int watched = round % 2 == 0 ? swapped : (swapped + 1) % kFolders;
    const std::string ready = dir / "swapper-ready";
    test::UnixScript swap(
        "w=\"$1\"; touch \"$4\"; while [ -e \"$w/f0\" ] && [ -e \"$w/f60\" ] && "
        "[ -e \"$w/f120\" ] && [ -e \"$w/f180\" ]; do :; done; "
        "mv \"$2\" \"$2.moved\" && ln -s \"$3\" \"$2\"",
        {test::unix_path(folder(watched)), test::unix_path(folder(swapped)),
         test::unix_path(victim), test::unix_path(ready)});
    test::poll_until([&] { return test::exists(ready); }, 30s, "the Unix swapper to start");
    std::thread deleting([&] { (void)sys::remove_tree(tree); });
    if (swap.wait()) ++swaps;
    test::join(deleting, "the delete of the tree");
    EXPECT_TRUE(victim_whole()) << "round " << round;
    (void)test::run_unix_script("rm -f \"$1\"", {test::unix_path(folder(swapped))});
  }
  // A round whose delete ended before the swap proves nothing; most must have swapped.
  EXPECT_GE(swaps, 2);
  (void)test::run_unix_script("rm -rf \"$1\"", {test::unix_path(victim)});
}

}  // namespace
}  // namespace keldrin
