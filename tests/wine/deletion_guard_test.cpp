// What the deleting operations refuse, against real folders: each refusal leaves its folder
// whole, and what is not protected is still deleted.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/environment.h"
#include "system/files.h"
#include "system/wide.h"
#include "wine/support/test_env.h"
#include "wine/support/watchdog.h"

namespace keldrin::sys {
namespace {

std::string known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) {
    out = from_wide(path);
  }
  ::CoTaskMemFree(path);
  return out;
}

std::string short_name(const std::string& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(to_wide(path).c_str(), buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? from_wide(std::wstring_view(buffer, length)) : "";
}

// A folder with a file in it, made for the test wherever it is asked for.
std::string marked_folder(const std::string& folder) {
  test::write_file(folder + "\\keldrin-guard-marker.bin", 3);
  return folder;
}

TEST(DeletionGuard, RefusesProtectedFoldersHoweverTheyAreNamed) {
  const std::string windows = known_folder(FOLDERID_Windows);
  const std::string in_system32 =
      marked_folder(known_folder(FOLDERID_System) + "\\" + test::unique_name("keldrin-guard-"));
  const std::string local = *environment_variable("LOCALAPPDATA");
  const std::string user_programs = marked_folder(local + "\\Programs");
  const std::string common_files = marked_folder(*environment_variable("CommonProgramFiles"));
  const std::string startup = marked_folder(known_folder(FOLDERID_Startup));
  std::vector<std::string> refused = {
      in_system32,
      windows + "\\System32\\drivers",
      user_programs,
      marked_folder(local + "\\Microsoft"),
      marked_folder(*environment_variable("APPDATA") + "\\Microsoft"),
      marked_folder(*environment_variable("ProgramData") + "\\Microsoft"),
      common_files,
      marked_folder(known_folder(FOLDERID_StartMenu)),
      startup,
      // Other spellings of the same folders.
      "\\\\?\\" + in_system32,
      "\\\\?\\" + user_programs,
      in_system32 + "\\.",
      user_programs + "\\sub\\..",
      // Made by the test rig from the Unix side: a link to the system folder.
      "C:\\keldrin-links\\system32",
  };
  if (const std::string shortened = short_name(common_files);
      !shortened.empty() && shortened != common_files) {
    refused.push_back(shortened);
  }
  for (const std::string& path : refused) {
    auto removed = remove_tree(path);
    ASSERT_FALSE(removed) << path;
    EXPECT_TRUE(removed.error().refused) << path;
  }
  for (const std::string& folder : {in_system32, user_programs, common_files, startup}) {
    EXPECT_TRUE(test::exists(folder + "\\keldrin-guard-marker.bin")) << folder;
  }
  EXPECT_TRUE(test::exists(windows + "\\System32\\drivers"));
  // Below the Windows folder even a single file is out of reach of a recursive delete.
  EXPECT_TRUE(remove_tree(in_system32 + "\\keldrin-guard-marker.bin").error().refused);
  ::DeleteFileW(to_wide(in_system32 + "\\keldrin-guard-marker.bin").c_str());
  ::RemoveDirectoryW(to_wide(in_system32).c_str());
}

TEST(DeletionGuard, DeletesWhatLiesInsideProtectedFolders) {
  const std::string windows = known_folder(FOLDERID_Windows);
  const std::vector<std::string> deletable = {
      marked_folder(windows + "\\Temp\\" + test::unique_name("keldrin-setup-")),
      marked_folder(*environment_variable("LOCALAPPDATA") + "\\Programs\\" +
                    test::unique_name("Keldrin Orbit ")),
      marked_folder(known_folder(FOLDERID_Startup) + "\\" + test::unique_name("launcher-")),
      marked_folder(*environment_variable("CommonProgramFiles") + "\\" +
                    test::unique_name("Vendor ")),
  };
  test::TempDir program;
  test::write_file(program / "bin\\app.exe", 10);
  for (const std::string& path : deletable) {
    EXPECT_TRUE(remove_tree(path)) << path;
    EXPECT_FALSE(test::exists(path)) << path;
  }
  EXPECT_TRUE(remove_tree(program / "bin"));
  EXPECT_FALSE(test::exists(program / "bin"));
}

TEST(DeletionGuard, RefusesPathsThatDependOnTheCurrentFolder) {
  test::TempDir dir;
  test::write_file(dir / "current\\bin\\tool.exe", 1);
  test::write_file(dir / "current\\notes.txt", 1);
  test::write_file(dir / "sibling\\data.bin", 1);
  const test::CurrentFolder in(dir / "current");
  const std::string rooted = (dir / "current").substr(2);  // "\users\...": no drive
  for (const std::string& path :
       std::vector<std::string>{".", "..", "bin", "C:", "C:bin", rooted, ""}) {
    auto removed = remove_tree(path);
    ASSERT_FALSE(removed) << path;
    EXPECT_TRUE(removed.error().refused) << path;
  }
  EXPECT_TRUE(remove_file("notes.txt").error().refused);
  EXPECT_TRUE(move_replacing("notes.txt", dir / "moved.txt").error().refused);
  EXPECT_TRUE(move_replacing(dir / "current\\notes.txt", "moved.txt").error().refused);
  for (const char* kept : {"current\\bin\\tool.exe", "current\\notes.txt", "sibling\\data.bin"}) {
    EXPECT_TRUE(test::exists(dir / kept)) << kept;
  }
}

// The delete's stack use must not grow with the depth of the tree: run on a thread with a small
// stack, a delete that recursed once per level would overflow it. (Wine resolves every path
// component on each call, so the tree is kept to a depth that builds in seconds.)
TEST(DeletionGuard, DeletesADeepTreeWithASmallStack) {
  test::TempDir dir;
  std::wstring path = L"\\\\?\\" + to_wide(dir / "deep");
  ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
  for (int level = 0; level < 300; ++level) {
    path += L"\\level";
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << level;
  }
  struct Job {
    std::string root;
    bool removed = false;
  } job{dir / "deep"};
  HANDLE thread = ::CreateThread(
      nullptr, 64 * 1024,
      [](void* parameter) -> DWORD {
        auto* j = static_cast<Job*>(parameter);
        j->removed = remove_tree(j->root).has_value();
        return 0;
      },
      &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  test::wait_for_handle(thread, std::chrono::minutes(2), "the removal of the deep tree");
  ::CloseHandle(thread);
  EXPECT_TRUE(job.removed);
  EXPECT_FALSE(test::exists(dir / "deep"));
}

}  // namespace
}  // namespace keldrin::sys
