// The file service against real folders.
#include "system/files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "system/environment.h"
#include "system/wide.h"
#include "wine/support/test_env.h"

namespace keldrin::sys {
namespace {

// Checks a 12-byte file, the temp folder itself and a missing name; the missing name's failure
// carries the Windows code ERROR_FILE_NOT_FOUND.
TEST(Files, Metadata) {
  test::TempDir dir;
  test::write_file(dir / "f.bin", 12);
  auto file = metadata(dir / "f.bin");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->is_directory);
  EXPECT_EQ(file->length, 12u);
  auto folder = metadata(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_directory);
  EXPECT_EQ(metadata(dir / "missing").error().code, ERROR_FILE_NOT_FOUND);
}

TEST(Files, ListsDirectEntries) {
  test::TempDir dir;
  test::write_file(dir / "a.txt", 1);
  // The subfolder has a non-ASCII name, so the listing must give back UTF-8 that matches the
  // literal. Its b.txt must not appear, since the listing goes only one level deep.
  test::write_file(dir / "子目录\\b.txt", 2);
  auto entries = list_directory(dir.path());
  ASSERT_TRUE(entries);
  // The test does not rely on the order list_directory returns. Sorted by bytes, "a.txt" comes
  // first because 'a' is lower than any UTF-8 lead byte of the Chinese name.
  std::sort(entries->begin(), entries->end(), [](auto& x, auto& y) { return x.name < y.name; });
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "a.txt");
  EXPECT_FALSE((*entries)[0].is_directory);
  EXPECT_EQ((*entries)[1].name, "子目录");
  EXPECT_TRUE((*entries)[1].is_directory);
  EXPECT_FALSE(list_directory(dir / "missing"));
}

TEST(Files, WalkReportsEverythingBelowTheRootIncludingLongPaths) {
  test::TempDir dir;
  std::string deep = dir.path();
  // Twelve 30-character names add 12 × 31 = 372 characters below the temp folder, well past
  // MAX_PATH (260).
  for (int i = 0; i < 12; ++i) deep += "\\" + std::string(30, static_cast<char>('a' + i));
  ASSERT_GT(deep.size(), 300u);
  ASSERT_TRUE(create_directories(deep));
  // The file is opened through long_path so that CreateFileW accepts the deep name.
  const std::wstring deep_file = long_path(to_wide(deep + "\\deep.bin"));
  HANDLE h = ::CreateFileW(deep_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written;
  ::WriteFile(h, "1234567", 7, &written, nullptr);
  ::CloseHandle(h);
  test::write_file(dir / "top.bin", 3);

  std::uint64_t bytes = 0;
  int files = 0, folders = 0;
  walk_tree(dir.path(), LinkPolicy::kSkip, [&](const WalkEntry& e) {
    if (e.is_directory) {
      ++folders;
    } else {
      ++files;
      bytes += e.length;
    }
  });
  // deep.bin (7 bytes) and top.bin (3 bytes) give 2 files and 10 bytes. The twelve nested folders
  // are the only directories counted, so the root itself is not reported.
  EXPECT_EQ(files, 2);
  EXPECT_EQ(folders, 12);
  EXPECT_EQ(bytes, 10u);
}

TEST(Files, FollowingLinksNeverEntersAFolderTwice) {
  // loop\sub\f.bin and loop\sub\back -> loop: a naive walk that follows links never ends.
  const std::string root = "C:\\keldrin-links\\loop";
  if (!test::exists(root)) GTEST_SKIP() << "the link fixtures are made by the Wine test rig";
  // Under both policies the one file and the one link are each reported once. Under kFollow, the
  // link back to loop must not lead into a folder already walked.
  for (LinkPolicy policy : {LinkPolicy::kFollow, LinkPolicy::kSkip}) {
    int files = 0, links = 0;
    walk_tree(root, policy, [&](const WalkEntry& e) {
      files += !e.is_directory;
      links += e.is_link;
    });
    EXPECT_EQ(files, 1);
    EXPECT_EQ(links, 1);
  }
}

TEST(Files, CanonicalPathIsExtendedLength) {
  test::TempDir dir;
  test::write_file(dir / "c.txt", 1);
  // The resolved path takes the extended-length form beginning with \\?\, and resolution fails for
  // a name that does not exist.
  auto path = canonical_path(dir / "c.txt");
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->starts_with("\\\\?\\")) << *path;
  EXPECT_TRUE(path->ends_with("\\c.txt")) << *path;
  EXPECT_FALSE(canonical_path(dir / "none"));
}

TEST(Files, ReadRemoveCreateMove) {
  test::TempDir dir;
  test::write_text_file(dir / "r.txt", "hello");
  auto bytes = read_file(dir / "r.txt");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "hello");

  ASSERT_TRUE(create_directories(dir / "x\\y\\z"));
  EXPECT_TRUE(create_directories(dir / "x\\y\\z"));  // existing is fine
  test::write_file(dir / "plain", 1);
  // A file standing where a folder is needed makes create_directories fail.
  EXPECT_FALSE(create_directories(dir / "plain\\below"));

  test::write_text_file(dir / "target.txt", "old");
  // The existing target is overwritten, and the source name no longer exists afterwards.
  ASSERT_TRUE(move_replacing(dir / "r.txt", dir / "target.txt"));
  EXPECT_EQ(test::read_text_file(dir / "target.txt"), "hello");
  EXPECT_FALSE(test::exists(dir / "r.txt"));

  ::SetFileAttributesW(to_wide(dir / "target.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // A read-only file is still removed. A second removal then reports ERROR_FILE_NOT_FOUND through
  // error().os.code.
  EXPECT_TRUE(remove_file(dir / "target.txt"));
  EXPECT_FALSE(test::exists(dir / "target.txt"));
  EXPECT_EQ(remove_file(dir / "target.txt").error().os.code, ERROR_FILE_NOT_FOUND);
}

TEST(SystemValues, EnvironmentTempAndRandom) {
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "ProgramData", "SystemRoot"}) {
    auto value = environment_variable(name);
    ASSERT_TRUE(value) << name;
    EXPECT_FALSE(value->empty()) << name;
  }
  // An unset variable yields nullopt, not an empty string. The temp directory ends in a backslash,
  // and two 16-byte random draws must differ.
  EXPECT_EQ(environment_variable("KELDRIN_SURELY_UNSET"), std::nullopt);
  auto temp = temp_directory();
  ASSERT_TRUE(temp);
  EXPECT_TRUE(temp->ends_with("\\")) << *temp;
  auto a = random_bytes16();
  auto b = random_bytes16();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

// The system message comes on one line, followed by " (os error N)". The size check proves that
// some message text comes before the suffix.
TEST(SystemValues, ErrorTextCarriesTheCode) {
  const std::string text = os_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_GT(text.size(), std::string(" (os error 2)").size()) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

}  // namespace
}  // namespace keldrin::sys
