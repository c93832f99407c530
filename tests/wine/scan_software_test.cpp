// The installed-software scan over real registrations and folders created by each test.
#include "commands/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "system/wide.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

using sys::Hive;

const std::string kUninstall(test::kUninstallKey);
// The 32-bit registry view's uninstall key, listed with the source "HKLM-WOW64".
constexpr const char* kUninstallWow =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Returns a copy of the first entry with exactly this name, or nullopt when there is none.
std::optional<SoftwareEntry> find(const std::vector<SoftwareEntry>& list, const std::string& name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
  if (it == list.end()) return std::nullopt;
  return *it;
}

class ScanSoftware : public ::testing::Test {
 protected:
  // A registration with a unique subkey name below the given uninstall key.
  std::unique_ptr<test::TestKey> registration(Hive hive, const std::string& uninstall_key) {
    // Every call makes a new unique subkey, so several registrations in one test never overwrite
    // one another; the returned TestKey holds it.
    return std::make_unique<test::TestKey>(hive,
                                           uninstall_key + "\\" + test::unique_name("KeldrinTest"));
  }
  // A unique display name lets a test find its own entries among whatever else the prefix has
  // installed.
  std::string name_ = test::unique_name("Keldrin Test App ");
};

TEST_F(ScanSoftware, ReadsEveryFieldOfARegistration) {
  test::TempDir dir;
  test::write_file(dir / "a.bin", 10);
  test::write_file(dir / "b.bin", 20);
  test::write_file(dir / "sub\\c.bin", 5);
  auto key = registration(Hive::kLocalMachine, kUninstall);
  key->set_text("DisplayName", name_);
  key->set_multi("DisplayVersion", {"1.0", "2.0"});
  key->set_text("Publisher", "克德林 测试");
  key->set_text("InstallDate", "20261213");
  key->set_text("UninstallString", "\"%ProgramFiles%\\App\\uninst.exe\" /S", REG_EXPAND_SZ);
  key->set_text("InstallLocation", dir.path());
  // The size is worked out from the files under InstallLocation, including the subfolder: 10 + 20
  // + 5 = 35.
  key->set_dword("DisplayIcon", 7);  // not text: absent

  auto e = find(scan_software(), name_);
  ASSERT_TRUE(e);
  // A multi-string version is joined by newlines, as RegistryKey::read_text does.
  EXPECT_EQ(e->version, "1.0\n2.0");
  EXPECT_EQ(e->publisher, "克德林 测试");
  EXPECT_EQ(e->install_date, "20261213");
  EXPECT_EQ(e->uninstall_string, "\"%ProgramFiles%\\App\\uninst.exe\" /S");  // not expanded
  EXPECT_EQ(e->install_location, dir.path());
  EXPECT_EQ(e->display_icon, std::nullopt);
  EXPECT_EQ(e->size_bytes, 35u);
  EXPECT_FALSE(e->is_system);
  // registry_key is the path below the hive, and source names the hive it came from.
  EXPECT_EQ(e->registry_key, key->path());
  EXPECT_EQ(e->source, "HKLM");
}

// No InstallLocation gives no size at all; an empty, missing or quoted path gives 0; a file gives
// its own length; a trailing backslash on a real folder changes nothing.
TEST_F(ScanSoftware, SizeOfInstallLocation) {
  test::TempDir dir;
  test::write_file(dir / "only.bin", 3);
  const struct {
    std::optional<std::string> location;
    std::optional<std::uint64_t> size;
  } cases[] = {
      {std::nullopt, std::nullopt},  {"", 0}, {dir.path() + "\\vanished", 0},
      {"\"" + dir.path() + "\"", 0},  // quotes make it a path that does not exist
      {dir / "only.bin", 3},          // a file counts its own length
      {dir.path() + "\\", 3},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh registration and name, so no case finds the entry of an earlier one.
    auto key = registration(Hive::kCurrentUser, kUninstall);
    const std::string name = test::unique_name("Keldrin Size ");
    key->set_text("DisplayName", name);
    if (c.location) key->set_text("InstallLocation", *c.location);
    auto e = find(scan_software(), name);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->size_bytes, c.size) << c.location.value_or("<absent>");
  }
}

// A name that is not text, an empty name and no name all keep the registration out of the list;
// the Publisher set to name_ lets the loop catch any that slipped through.
TEST_F(ScanSoftware, SkipsRegistrationsWithoutUsableName) {
  auto dword = registration(Hive::kLocalMachine, kUninstall);
  dword->set_dword("DisplayName", 1);
  dword->set_text("Publisher", name_);
  auto empty = registration(Hive::kLocalMachine, kUninstall);
  empty->set_text("DisplayName", "");
  empty->set_text("Publisher", name_);
  auto none = registration(Hive::kLocalMachine, kUninstall);
  none->set_text("Publisher", name_);
  for (const SoftwareEntry& e : scan_software()) {
    EXPECT_NE(e.publisher, name_) << e.registry_key;
  }
}

// Together the two halves show the order of the sources: HKLM before HKLM-WOW64, and HKLM-WOW64
// before HKCU.
TEST_F(ScanSoftware, FirstSourceWinsForARepeatedName) {
  auto wow = registration(Hive::kLocalMachine, kUninstallWow);
  wow->set_text("DisplayName", name_);
  wow->set_text("Publisher", "wow");
  auto user = registration(Hive::kCurrentUser, kUninstall);
  user->set_text("DisplayName", name_);
  user->set_text("Publisher", "user");
  {
    auto list = scan_software();
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [&](auto& e) { return e.name == name_; }), 1);
    auto e = find(list, name_);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->source, "HKLM-WOW64");
    EXPECT_EQ(e->publisher, "wow");
    EXPECT_EQ(e->registry_key, wow->path());
    EXPECT_TRUE(e->registry_key.starts_with(
        "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"));
  }
  auto machine = registration(Hive::kLocalMachine, kUninstall);
  machine->set_text("DisplayName", name_);
  machine->set_text("Publisher", "machine");
  auto e = find(scan_software(), name_);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->source, "HKLM");
  EXPECT_EQ(e->publisher, "machine");
}

// One program registered in two places is listed once; two copies of one program in folders of
// their own (a 64-bit and a 32-bit one) are listed both, so that each can be uninstalled.
TEST_F(ScanSoftware, ARepeatedNameIsListedAgainOnlyForAnotherInstallLocation) {
  test::TempDir dir;
  auto machine = registration(Hive::kLocalMachine, kUninstall);
  machine->set_text("DisplayName", name_);
  machine->set_text("InstallLocation", dir / "App");
  auto twin = registration(Hive::kCurrentUser, kUninstall);  // the same folder, another case
  twin->set_text("DisplayName", name_);
  // Once the quotes are stripped, case is ignored and the trailing separator is dropped, this is
  // the same folder as machine's, so the entry is not listed again.
  twin->set_text("InstallLocation", "\"" + dir / "APP\\" + "\"");
  auto nowhere = registration(Hive::kCurrentUser, kUninstall);  // no folder: the same program
  nowhere->set_text("DisplayName", name_);
  const auto count = [&] {
    const auto list = scan_software();
    return std::count_if(list.begin(), list.end(), [&](auto& e) { return e.name == name_; });
  };
  EXPECT_EQ(count(), 1);

  // A different folder makes the repeated name a separate copy, listed beside the machine entry.
  auto wow = registration(Hive::kLocalMachine, kUninstallWow);
  wow->set_text("DisplayName", name_);
  wow->set_text("InstallLocation", dir / "App (x86)");
  const auto list = scan_software();
  std::vector<std::string> keys;
  for (const SoftwareEntry& e : list) {
    if (e.name == name_) keys.push_back(e.registry_key);
  }
  // Of the three registrations for the first folder, only machine's from HKLM is kept, the source
  // that comes first.
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_NE(std::find(keys.begin(), keys.end(), machine->path()), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), wow->path()), keys.end());
}

// Entries with is_system set come first and each group is sorted by name; the name ending in "
// Driver" marks this entry as system, so "zz" sorts ahead of "AA".
TEST_F(ScanSoftware, ListIsSortedSystemFirst) {
  auto driver = registration(Hive::kLocalMachine, kUninstall);
  driver->set_text("DisplayName", "zz " + name_ + " Driver");
  auto plain = registration(Hive::kLocalMachine, kUninstall);
  plain->set_text("DisplayName", "AA " + name_);
  auto list = scan_software();
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.is_system != b.is_system ? a.is_system : a.name < b.name;
  }));
  auto sys_entry = find(list, "zz " + name_ + " Driver");
  ASSERT_TRUE(sys_entry);
  EXPECT_TRUE(sys_entry->is_system);
}

TEST_F(ScanSoftware, MissingUserKeyIsNoError) {
  // Keep whatever the prefix has, but take the user's uninstall key away for this test.
  auto machine = registration(Hive::kLocalMachine, kUninstall);
  machine->set_text("DisplayName", name_);
  // Removes the whole HKCU uninstall key; its absence already counts as success.
  const LSTATUS status = ::RegDeleteTreeW(
      HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
  auto list = scan_software();
  EXPECT_TRUE(find(list, name_));
  // With the user's key gone, the scan still lists the machine entry and lists nothing from HKCU.
  for (const auto& e : list) EXPECT_NE(e.source, "HKCU");
}

TEST(DirSize, LinksBelowTheRootAreNotCounted) {
  // measured\a.bin (10 bytes) and measured\link -> elsewhere (big.bin, 1000 bytes).
  const std::string root = "C:\\keldrin-links\\measured";
  // The root and its link are made outside this test, so without them the test is skipped.
  if (!test::exists(root)) GTEST_SKIP() << "the link fixtures are made by the Wine test rig";
  EXPECT_EQ(dir_size(root), 10u);
  EXPECT_EQ(dir_size(root + "\\link"), 1000u);  // a root that is itself a link is followed
}

}  // namespace
}  // namespace keldrin
