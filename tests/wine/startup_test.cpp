// The startup manager against the real registry and a Startup folder of the test's own (APPDATA
// points into a fresh folder while a test runs).
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "commands/json.h"
#include "shortcut_file.h"
#include "startup/locations.h"
#include "startup/places.h"
#include "system/environment.h"
#include "system/key_paths.h"
#include "system/wide.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

using startup::RunKey;
using sys::Hive;
using sys::RegistryValue;
using Bytes = std::vector<std::uint8_t>;

// Copies the string's wide characters as raw bytes and, unless told otherwise, adds two zero bytes
// as the terminator, so L"ab" gives 'a',0,'b',0,0,0 on Windows, where wchar_t is two bytes and
// little-endian. Registry values are compared byte for byte, so the terminator is part of what a
// test expects.
Bytes text_bytes(std::wstring_view text, bool terminated = true) {
  Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
              reinterpret_cast<const std::uint8_t*>(text.data() + text.size()));
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// A text value with its terminator. The type defaults to REG_SZ, and callers pass REG_EXPAND_SZ
// for values holding %VARIABLES%.
RegistryValue sz(std::wstring_view text, DWORD type = REG_SZ) {
  return {type, text_bytes(text)};
}

// Windows' mark for an item its settings switched off, with the time of switching.
const Bytes kMarkedOff = {3, 0, 0, 0, 0x5C, 0x1E, 0xA2, 0x3B, 0x77, 0x01, 0xDB, 0x01};

// The Disabled subkey under a Run key's path. A value stored there is what the scan lists as
// switched off.
std::string off_key(RunKey run) {
  return join_path(startup::run_key_path(run), startup::kDisabled);
}

// Stores exactly the given bytes (RegistryTest.CreatesKeysAndWritesExactlyWhatItIsGiven).
void set_value(Hive hive, const std::string& key, const std::string& name,
               const RegistryValue& value) {
  // This is a void helper, so a failing ASSERT here returns from the helper only. The failure is
  // recorded, but the calling test keeps running.
  auto made = sys::RegistryKey::create(hive, key);
  ASSERT_TRUE(made) << key;
  ASSERT_TRUE(made->write(name, value)) << key << "\\" << name;
}

// Gives nullopt both when the key is missing and when the value is missing. Tests use this to
// check that a value has moved away, with EXPECT_FALSE.
std::optional<RegistryValue> value_of(Hive hive, const std::string& key, const std::string& name) {
  auto opened = sys::RegistryKey::open(hive, key);
  if (!opened) return std::nullopt;
  auto value = opened->read(name);
  if (!value) return std::nullopt;
  return *value;
}

// Everything a toggle may touch: the Run keys and their Disabled subkeys, Windows' marks, and the
// Startup folder with its Disabled folder (names and bytes).
struct State {
  // Keys are "HKLM\\" or "HKCU\\" plus the key path and value name, and the values are the stored
  // type and bytes. Files map each full path to its contents, and the defaulted == lets a test
  // compare two snapshots whole.
  std::map<std::string, RegistryValue> values;
  std::map<std::string, std::string> files;
  friend bool operator==(const State&, const State&) = default;
};

// Each test gets a fresh APPDATA folder, and with it a Startup folder and a Disabled folder of its
// own. Registry value names carry a per-instance prefix, so cleanup can remove this test's values
// and no others.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old APPDATA is kept so TearDown can restore it. When there was none, it stays nullopt
    // and TearDown passes nullptr, which deletes the variable again.
    if (auto appdata = sys::environment_variable("APPDATA")) previous_appdata_ = *appdata;
    ::SetEnvironmentVariableW(L"APPDATA", sys::to_wide(appdata_.path()).c_str());
    // The folder path is derived from the temporary APPDATA. create_directories on the Disabled
    // folder also makes the Startup folder above it.
    folder_ = startup::startup_folder_in(appdata_.path());
    off_folder_ = join_path(folder_, startup::kDisabled);
    std::filesystem::create_directories(sys::to_wide(off_folder_));
  }

  // Cleanup runs in three steps. It restores APPDATA, deletes every value with this test's prefix
  // from each key a toggle may touch, and finally removes any Disabled subkeys that are left
  // empty.
  void TearDown() override {
    ::SetEnvironmentVariableW(
        L"APPDATA", previous_appdata_ ? sys::to_wide(*previous_appdata_).c_str() : nullptr);
    // The raw handle with KEY_ALL_ACCESS is needed for RegDeleteValueW. A key that cannot be
    // opened, for example one never created, is skipped.
    for (const auto& [hive, key] : touched_keys()) {
      HKEY handle = nullptr;
      if (::RegOpenKeyExW(sys::hive_handle(hive), sys::to_wide(key).c_str(), 0, KEY_ALL_ACCESS,
                          &handle) != ERROR_SUCCESS) {
        continue;
      }
      // Only names starting with prefix_ are deleted, so other entries in the same Run keys are
      // left alone. The unnamed value has no prefix, which is why the test that writes it deletes
      // it itself.
      for (const sys::NamedValue& v : sys::RegistryKey::open(hive, key)->values()) {
        if (v.name.starts_with(prefix_)) ::RegDeleteValueW(handle, sys::to_wide(v.name).c_str());
      }
      ::RegCloseKey(handle);
    }
    // The Disabled subkeys are this feature's own; those left empty go.
    for (const RunKey run : startup::kRunKeys) {
      // A Disabled subkey is deleted only when it holds no values, so one that still holds other
      // programs' switched-off items stays.
      auto off = sys::RegistryKey::open(startup::hive_of(run), off_key(run));
      if (off && off->values().empty()) {
        ::RegDeleteKeyW(sys::hive_handle(startup::hive_of(run)),
                        sys::to_wide(off_key(run)).c_str());
      }
    }
  }

  // For each Run key this gathers three keys: the Run key itself, its Disabled subkey, and its
  // approval key holding Windows' marks. The Startup folder's approval key is added once at the
  // end.
  static std::vector<std::pair<Hive, std::string>> touched_keys() {
    std::vector<std::pair<Hive, std::string>> keys;
    for (const RunKey run : startup::kRunKeys) {
      keys.emplace_back(startup::hive_of(run), std::string(startup::run_key_path(run)));
      keys.emplace_back(startup::hive_of(run), off_key(run));
      keys.emplace_back(startup::hive_of(run), std::string(startup::approval_key_path(run)));
    }
    keys.emplace_back(Hive::kCurrentUser, std::string(startup::kFolderApprovalKey));
    return keys;
  }

  // Prefixed names keep this test's registry items apart from real ones and from other runs, and
  // they are what ours() and TearDown filter on.
  std::string name(std::string_view suffix) const { return prefix_ + std::string(suffix); }

  // With switched_off set, the value is written into the Run key's Disabled subkey instead of the
  // Run key, which is how an item that is already off is staged.
  void set_run(RunKey run, const std::string& value_name, const RegistryValue& value,
               bool switched_off = false) {
    set_value(startup::hive_of(run),
              switched_off ? off_key(run) : std::string(startup::run_key_path(run)), value_name,
              value);
  }

  // Marks are always written as REG_BINARY under the item's own name in the given approval key.
  void set_mark(startup::ApprovalKey key, const std::string& value_name, const Bytes& mark) {
    set_value(key.hive, std::string(key.path), value_name, {REG_BINARY, mark});
  }

  // The scan's items that this test made.
  std::vector<StartupItem> ours() const {
    std::vector<StartupItem> items;
    // The scan's order is kept. Every startup_folder item counts as ours because the folder lives
    // under this test's APPDATA; registry and service items count only with the prefix.
    for (StartupItem& item : scan_startup()) {
      if (item.name.starts_with(prefix_) || item.source == "startup_folder") {
        items.push_back(std::move(item));
      }
    }
    return items;
  }

  // The snapshot covers every value in the touched keys, not just prefixed ones, and every regular
  // file in both folders. Comparing two snapshots therefore catches any stray change, including
  // one to a value the test did not write.
  State state() const {
    State s;
    for (const auto& [hive, key] : touched_keys()) {
      auto opened = sys::RegistryKey::open(hive, key);
      if (!opened) continue;
      for (sys::NamedValue& v : opened->values()) {
        // The hive label keeps the same path under HKLM and HKCU from colliding in the map.
        s.values[(hive == Hive::kLocalMachine ? "HKLM\\" : "HKCU\\") + key + "\\" + v.name] =
            std::move(v.value);
      }
    }
    for (const std::string& folder : {folder_, off_folder_}) {
      // With the error_code overload, a missing folder yields no entries instead of throwing. This
      // matters once a test has removed the Disabled folder.
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(sys::to_wide(folder), ignored)) {
        if (entry.is_regular_file()) {
          const std::string path = sys::from_wide(entry.path().wstring());
          s.files[path] = test::read_text_file(path);
        }
      }
    }
    return s;
  }

  // Members are built in the order declared, before SetUp runs. The prefix is therefore fresh for
  // each test, and appdata_ already exists when SetUp reads its path.
  const std::string prefix_ = test::unique_name("KeldrinStartup");
  test::TempDir appdata_;
  std::optional<std::string> previous_appdata_;
  std::string folder_;
  std::string off_folder_;
};

// The enabled argument is the state asked for, not the current one. Asking for the state an item
// already has is refused.
Result<void> toggle(const std::string& name, const std::string& location, bool enabled) {
  return toggle_startup(ToggleRequest{name, location, enabled});
}

// Success is spelled "<success>", so a test that expects an error message shows plainly when the
// toggle went through.
std::string error_of(const Result<void>& result) {
  return result ? "<success>" : result.error().message();
}

// Only registry items are made here, so everything ours() returns comes from the Run keys.
TEST_F(StartupTest, ListsRunValuesKeyByKeyWithTheirText) {
  // Names in alphabetical order: Wine enumerates a key's values by name, Windows by age.
  set_run(RunKey::kUser, name("A"), sz(L"\"C:\\Program Files\\A\\a.exe\" /tray"));
  set_run(RunKey::kUser, name("B"), sz(L"%ProgramFiles%\\App\\app.exe", REG_EXPAND_SZ));
  set_run(RunKey::kUser, name("C"), {REG_MULTI_SZ, text_bytes(std::wstring(L"one\0two\0", 8))});
  set_run(RunKey::kUser, name("D"), {REG_BINARY, {1, 2, 3}});
  set_run(RunKey::kUser, name("E"), {0x4000, {1}});  // not a registry type: left out
  set_run(RunKey::kUser, name("F"), sz(L"C:\\f.exe"), /*switched_off=*/true);
  // The same name in the 64-bit and 32-bit machine keys gives two items, told apart by their
  // location.
  set_run(RunKey::kMachine, name("Twice"), sz(L"C:\\x64\\t.exe"));
  set_run(RunKey::kMachine32, name("Twice"), sz(L"C:\\x86\\t.exe"));

  // The second argument of run_location picks the Disabled subkey's location; F is expected with
  // true because it was stored there.
  const std::string user = startup::run_location(RunKey::kUser, false);
  // The expected items show how values become commands. The multi-string becomes "one\ntwo", the
  // binary value gives an empty command, and the value of unknown type E is absent. The user key
  // comes first, then the 64-bit machine key, then the 32-bit one.
  const std::vector<std::tuple<std::string, std::string, bool, std::string>> expected = {
      {name("A"), "\"C:\\Program Files\\A\\a.exe\" /tray", true, user},
      {name("B"), "%ProgramFiles%\\App\\app.exe", true, user},
      {name("C"), "one\ntwo", true, user},
      {name("D"), "", true, user},
      {name("F"), "C:\\f.exe", false, startup::run_location(RunKey::kUser, true)},
      {name("Twice"), "C:\\x64\\t.exe", true, startup::run_location(RunKey::kMachine, false)},
      {name("Twice"), "C:\\x86\\t.exe", true, startup::run_location(RunKey::kMachine32, false)},
  };
  std::vector<std::tuple<std::string, std::string, bool, std::string>> listed;
  for (const StartupItem& item : ours()) {
    EXPECT_EQ(item.source, "registry");
    listed.emplace_back(item.name, item.command, item.enabled, item.location);
  }
  EXPECT_EQ(listed, expected);
}

TEST_F(StartupTest, ListsTheShortcutsOfTheStartupFolderAndItsDisabledFolder) {
  test::write_text_file(folder_ + "\\Foo.lnk", "L");
  test::write_text_file(folder_ + "\\Foo.url", "U");
  test::write_text_file(folder_ + "\\Bar.LNK", "L");
  test::write_text_file(folder_ + "\\Sub\\Deep.lnk", "L");  // subfolders are not entered
  std::filesystem::create_directories(sys::to_wide(folder_ + "\\Dir.lnk"));
  test::write_text_file(off_folder_ + "\\Old.lnk", "L");
  test::write_text_file(off_folder_ + "\\Old.txt", "T");

  const std::vector<StartupItem> items = ours();
  // Exactly two items are expected. The .url file, the upper-case .LNK, the folder named Dir.lnk,
  // the shortcut inside Sub and the .txt in the Disabled folder are all left out.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "Foo.lnk");
  EXPECT_EQ(items[0].command, folder_ + "\\Foo.lnk");
  EXPECT_TRUE(items[0].enabled);
  EXPECT_EQ(items[0].location, startup::folder_location(folder_, false));
  EXPECT_EQ(items[1].name, "Old.lnk");
  EXPECT_EQ(items[1].command, off_folder_ + "\\Old.lnk");
  EXPECT_FALSE(items[1].enabled);
  EXPECT_EQ(items[1].location, startup::folder_location(folder_, true));

  // No Startup folder, or no APPDATA to find it by: no shortcuts, and no error.
  ::SetEnvironmentVariableW(L"APPDATA", sys::to_wide(appdata_ / "elsewhere").c_str());
  // The "elsewhere" folder has no Startup folder under it, so nothing is found. The next step
  // removes APPDATA entirely, and both cases must give an empty list rather than an error.
  EXPECT_EQ(ours().size(), 0u);
  ::SetEnvironmentVariableW(L"APPDATA", nullptr);
  EXPECT_EQ(ours().size(), 0u);
}

TEST_F(StartupTest, ListsTheServicesThatStartAutomatically) {
  const std::string services(sys::kServicesKeyPath);
  std::vector<std::unique_ptr<test::TestKey>> keys;
  // The keys vector holds unique_ptrs, so the references this lambda returns stay valid when the
  // vector grows.
  auto service = [&](std::string_view suffix) -> test::TestKey& {
    keys.push_back(
        std::make_unique<test::TestKey>(Hive::kLocalMachine, services + "\\" + name(suffix)));
    return *keys.back();
  };
  test::TestKey& automatic = service("Auto");
  automatic.set_dword("Start", 2);
  automatic.set_text("ImagePath", "%SystemRoot%\\x.exe -k", REG_EXPAND_SZ);
  service("Manual").set_dword("Start", 3);
  service("Off").set_dword("Start", 4);
  service("NoImage").set_dword("Start", 2);
  // Read big-endian, these four bytes are 2, the automatic start value, so BigEndian is expected
  // among the listed services.
  const std::uint8_t big_endian_two[] = {0, 0, 0, 2};
  service("BigEndian").set("Start", REG_DWORD_BIG_ENDIAN, big_endian_two, 4);
  service("Text").set_text("Start", "2");

  std::map<std::string, std::string> listed;
  for (const StartupItem& item : scan_startup()) {
    if (!item.name.starts_with(prefix_)) continue;
    EXPECT_EQ(item.source, "service");
    EXPECT_TRUE(item.enabled);
    EXPECT_EQ(item.location, services + "\\" + item.name);
    listed[item.name] = item.command;
  }
  // Only a Start of 2 lists a service. Manual (3), Off (4) and the text "2" are absent, and a
  // service with no ImagePath is listed with an empty command.
  EXPECT_EQ(listed, (std::map<std::string, std::string>{{name("Auto"), "%SystemRoot%\\x.exe -k"},
                                                        {name("BigEndian"), ""},
                                                        {name("NoImage"), ""}}));
}

// A program that is gone is marked so the user can switch its item off; only a fully qualified
// path can be judged, a bare name is found along the search path when Windows starts it.
TEST_F(StartupTest, AnItemWhoseProgramIsGoneIsMarked) {
  // The space in the file name checks that an unquoted command whose path contains a space is
  // still found, as the "Unquoted" row expects.
  const std::string present = appdata_ / "Pre sent.exe";
  test::write_text_file(present, "MZ");
  const std::string gone = appdata_ / "Gone App\\gone.exe";
  const std::wstring wide_present = sys::to_wide(present);
  const std::wstring wide_gone = sys::to_wide(gone);
  set_run(RunKey::kUser, name("Quoted"), sz(L"\"" + wide_present + L"\" /min"));
  set_run(RunKey::kUser, name("Unquoted"), sz(wide_present + L" -x"));
  set_run(RunKey::kUser, name("Gone"), sz(L"\"" + wide_gone + L"\" /min"));
  set_run(RunKey::kUser, name("GoneUnquoted"), sz(wide_gone + L" -x"));
  set_run(RunKey::kUser, name("Expanded"), sz(L"%APPDATA%\\gone.exe", REG_EXPAND_SZ));
  set_run(RunKey::kUser, name("Bare"), sz(L"rundll32.exe x.dll,Run"));
  set_run(RunKey::kUser, name("Empty"), sz(L""));
  // An empty string means the shortcut was written. Broken.lnk, by contrast, is plain text, so its
  // target cannot be read and it is expected as nullopt.
  ASSERT_EQ(demo::write_shortcut_file(folder_ + "\\" + name("Here.lnk"), wide_present), "");
  ASSERT_EQ(demo::write_shortcut_file(folder_ + "\\" + name("Away.lnk"), wide_gone), "");
  test::write_text_file(folder_ + "\\" + name("Broken.lnk"), "L");
  const std::string services(sys::kServicesKeyPath);
  test::TestKey service(Hive::kLocalMachine, services + "\\" + name("Service"));
  service.set_dword("Start", 2);
  service.set_text("ImagePath", "\"" + gone + "\" -k");
  // Unquoted, with a space and no ".exe": the first word names nothing, but that proves nothing.
  test::TestKey driver(Hive::kLocalMachine, services + "\\" + name("Driver"));
  driver.set_dword("Start", 2);
  driver.set_text("ImagePath", appdata_ / "Some Driver\\d.sys");

  // program_missing is three-valued: true when the program is not there, false when it is, and
  // nullopt when the command cannot be judged.
  std::map<std::string, std::optional<bool>> marked;
  for (const StartupItem& item : scan_startup()) {
    if (item.name.starts_with(prefix_)) marked[item.name] = item.program_missing;
  }
  // Expanded is judged after expansion: %APPDATA% points at this test's folder, where gone.exe
  // does not exist, so it counts as missing. A bare name or an empty command gives nullopt.
  EXPECT_EQ(marked, (std::map<std::string, std::optional<bool>>{
                        {name("Quoted"), false},
                        {name("Unquoted"), false},
                        {name("Gone"), true},
                        {name("GoneUnquoted"), true},
                        {name("Expanded"), true},
                        {name("Bare"), std::nullopt},
                        {name("Empty"), std::nullopt},
                        {name("Here.lnk"), false},
                        {name("Away.lnk"), true},
                        {name("Broken.lnk"), std::nullopt},
                        {name("Service"), true},
                        {name("Driver"), std::nullopt},
                    }));
}

TEST_F(StartupTest, ItemsThatWindowsSettingsSwitchedOffAreListedOff) {
  set_run(RunKey::kUser, name("Marked"), sz(L"a.exe"));
  set_mark(startup::approval_key_of(RunKey::kUser), name("Marked"), kMarkedOff);
  set_run(RunKey::kUser, name("On"), sz(L"b.exe"));
  set_mark(startup::approval_key_of(RunKey::kUser), name("On"), startup::kApprovalOn);
  set_run(RunKey::kUser, name("Short"), sz(L"c.exe"));
  // Short's four-byte mark is expected to leave the item listed on, just like the kApprovalOn
  // mark.
  set_mark(startup::approval_key_of(RunKey::kUser), name("Short"), {3, 0, 0, 0});
  // The 32-bit programs' Run key has marks of its own ("Run32"); the 64-bit key's stay apart.
  set_run(RunKey::kMachine, name("Wow"), sz(L"d64.exe"));
  set_run(RunKey::kMachine32, name("Wow"), sz(L"d32.exe"));
  set_mark(startup::approval_key_of(RunKey::kMachine32), name("Wow"), kMarkedOff);
  test::write_text_file(folder_ + "\\" + name("S.lnk"), "L");
  set_mark(startup::kFolderApproval, name("S.lnk"), kMarkedOff);

  std::vector<std::pair<std::string, bool>> listed;
  // Commands show scan order: the user key, the 64-bit machine key, the 32-bit machine key, then
  // the folder.
  for (const StartupItem& item : ours()) listed.emplace_back(item.command, item.enabled);
  EXPECT_EQ(listed,
            (std::vector<std::pair<std::string, bool>>{{"a.exe", false},
                                                       {"b.exe", true},
                                                       {"c.exe", true},
                                                       {"d64.exe", true},
                                                       {"d32.exe", false},
                                                       {folder_ + "\\" + name("S.lnk"), false}}));
}

// Every Run value and shortcut the scan lists goes off and on again (or on and off, for what is
// switched off), through the location of the first scan as the page sends it, and everything
// ends as it began, byte for byte.
TEST_F(StartupTest, EverythingListedSwitchesBackToExactlyWhatItWas) {
  // Each value exercises a case where the bytes might be changed on the move: no terminator, an
  // odd length, non-text types and an empty value. Each must come back unchanged.
  const RegistryValue values[] = {
      sz(L"C:\\a.exe"),
      {REG_SZ, text_bytes(L"no terminator", false)},
      {REG_SZ, {'o', 0, 'd'}},  // an odd length
      sz(L"%LOCALAPPDATA%\\b.exe", REG_EXPAND_SZ),
      {REG_MULTI_SZ, text_bytes(std::wstring(L"x\0y\0", 4))},
      {REG_BINARY, {0, 1, 2, 3, 4}},
      {REG_DWORD, {1, 0, 0, 0}},
      {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {REG_NONE, {}},
  };
  // n keeps counting across the Run keys, so no two values share a name anywhere.
  int n = 0;
  for (const RunKey run : startup::kRunKeys) {
    for (const RegistryValue& value : values) {
      set_run(run, name("V" + std::to_string(n++)), value);
    }
    set_run(run, name("Off"), sz(L"C:\\off.exe"), /*switched_off=*/true);
  }
  // The unnamed value has no prefix, so TearDown would not remove it; the test deletes it at its
  // end.
  set_run(RunKey::kUser, "", sz(L"C:\\default.exe"));  // the key's unnamed value is a value too
  // The zero byte and the 0xFF byte check that shortcuts are moved byte for byte, not as text.
  test::write_text_file(folder_ + "\\One.lnk", std::string("L\0\x01\xff", 4));
  test::write_text_file(folder_ + "\\Two words.lnk", "two");
  test::write_text_file(off_folder_ + "\\Off.lnk", "off");
  const State before = state();

  const std::vector<StartupItem> items = scan_startup();
  int toggled = 0;
  for (const StartupItem& item : items) {
    // Services are skipped because they cannot be toggled here; the refused-toggle test shows the
    // error they give.
    if (item.source == "service") continue;
    // The streamed toggle runs only when the assertion fails, and then only to fetch the error
    // text.
    ASSERT_TRUE(toggle(item.name, item.location, !item.enabled))
        << item.name << ": " << error_of(toggle(item.name, item.location, !item.enabled));
    // After the toggle, the item must appear under the same name in its other place, with the
    // opposite state.
    const std::vector<StartupItem> now = scan_startup();
    EXPECT_TRUE(std::any_of(now.begin(), now.end(),
                            [&](const StartupItem& i) {
                              return i.name == item.name && i.enabled != item.enabled &&
                                     i.location != item.location;
                            }))
        << item.name << " is not listed in its other place";
    // The way back reuses the first scan's location even though the item now lives in the other
    // place. The location names the item's place, whichever side it is now on.
    const Result<void> back = toggle(item.name, item.location, item.enabled);
    ASSERT_TRUE(back) << item.name << ": " << error_of(back);
    ++toggled;
  }
  // The minimum reads as ten values in each of three Run keys, plus the unnamed value, plus three
  // shortcuts.
  EXPECT_GE(toggled, 3 * 10 + 1 + 3);
  // Equality also shows that a round trip leaves no approval value behind where none was set.
  EXPECT_EQ(state(), before);
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER,
                       sys::to_wide(startup::run_key_path(RunKey::kUser)).c_str(), L"");
}

TEST_F(StartupTest, SwitchingOnClearsTheMarkOfWindowsSettingsAndOffLeavesIt) {
  const startup::ApprovalKey user = startup::approval_key_of(RunKey::kUser);
  const std::string run(startup::run_key_path(RunKey::kUser));
  set_run(RunKey::kUser, name("Marked"), sz(L"a.exe"));
  set_mark(user, name("Marked"), kMarkedOff);
  // Marked sits in the Run key itself but is listed off because of its mark. Switching it on
  // replaces the mark with kApprovalOn and leaves the Run value as it was.
  ASSERT_TRUE(toggle(name("Marked"), startup::run_location(RunKey::kUser, false), true));
  EXPECT_EQ(value_of(Hive::kCurrentUser, run, name("Marked")), sz(L"a.exe"));
  EXPECT_EQ(value_of(user.hive, std::string(user.path), name("Marked")),
            (RegistryValue{REG_BINARY, startup::kApprovalOn}));

  // Off moves the value and leaves the mark; on moves it back and clears the mark.
  set_run(RunKey::kUser, name("Both"), sz(L"b.exe"));
  set_mark(user, name("Both"), kMarkedOff);
  // Switching off moves the value into the Disabled subkey and leaves the mark. The way back uses
  // the switched-off location and writes kApprovalOn.
  ASSERT_TRUE(toggle(name("Both"), startup::run_location(RunKey::kUser, false), false));
  EXPECT_EQ(value_of(Hive::kCurrentUser, off_key(RunKey::kUser), name("Both")), sz(L"b.exe"));
  EXPECT_EQ(value_of(user.hive, std::string(user.path), name("Both")),
            (RegistryValue{REG_BINARY, kMarkedOff}));
  ASSERT_TRUE(toggle(name("Both"), startup::run_location(RunKey::kUser, true), true));
  EXPECT_EQ(value_of(Hive::kCurrentUser, run, name("Both")), sz(L"b.exe"));
  EXPECT_EQ(value_of(user.hive, std::string(user.path), name("Both")),
            (RegistryValue{REG_BINARY, startup::kApprovalOn}));

  // A 32-bit program's mark is cleared in Run32; the 64-bit key's mark of that name stays.
  const startup::ApprovalKey run32 = startup::approval_key_of(RunKey::kMachine32);
  const startup::ApprovalKey run64 = startup::approval_key_of(RunKey::kMachine);
  set_run(RunKey::kMachine32, name("Wow"), sz(L"w.exe"));
  set_mark(run32, name("Wow"), kMarkedOff);
  set_mark(run64, name("Wow"), kMarkedOff);
  // Only the approval key of the Run key the item lives in is changed.
  ASSERT_TRUE(toggle(name("Wow"), startup::run_location(RunKey::kMachine32, false), true));
  EXPECT_EQ(value_of(run32.hive, std::string(run32.path), name("Wow")),
            (RegistryValue{REG_BINARY, startup::kApprovalOn}));
  EXPECT_EQ(value_of(run64.hive, std::string(run64.path), name("Wow")),
            (RegistryValue{REG_BINARY, kMarkedOff}));

  test::write_text_file(folder_ + "\\" + name("S.lnk"), "L");
  set_mark(startup::kFolderApproval, name("S.lnk"), kMarkedOff);
  ASSERT_TRUE(toggle(name("S.lnk"), startup::folder_location(folder_, false), true));
  EXPECT_EQ(value_of(Hive::kCurrentUser, std::string(startup::kFolderApprovalKey), name("S.lnk")),
            (RegistryValue{REG_BINARY, startup::kApprovalOn}));
  EXPECT_EQ(test::read_text_file(folder_ + "\\" + name("S.lnk")), "L");
}

TEST_F(StartupTest, SwitchingOffReplacesAnOlderSwitchedOffCopy) {
  set_run(RunKey::kUser, name("V"), sz(L"new.exe"));
  set_run(RunKey::kUser, name("V"), sz(L"old.exe"), /*switched_off=*/true);
  // The older copy in the Disabled subkey is overwritten by the newer value, and the Run key no
  // longer holds it.
  ASSERT_TRUE(toggle(name("V"), startup::run_location(RunKey::kUser, false), false));
  EXPECT_EQ(value_of(Hive::kCurrentUser, off_key(RunKey::kUser), name("V")), sz(L"new.exe"));
  EXPECT_FALSE(
      value_of(Hive::kCurrentUser, std::string(startup::run_key_path(RunKey::kUser)), name("V")));

  test::write_text_file(folder_ + "\\Foo.lnk", "new");
  test::write_text_file(off_folder_ + "\\Foo.lnk", "old");
  ASSERT_TRUE(toggle("Foo.lnk", startup::folder_location(folder_, false), false));
  EXPECT_EQ(test::read_text_file(off_folder_ + "\\Foo.lnk"), "new");
  EXPECT_FALSE(test::exists(folder_ + "\\Foo.lnk"));

  // The Disabled folder is made when it is missing.
  std::filesystem::remove_all(sys::to_wide(off_folder_));
  test::write_text_file(folder_ + "\\Bar.lnk", "bar");
  ASSERT_TRUE(toggle("Bar.lnk", startup::folder_location(folder_, false), false));
  EXPECT_EQ(test::read_text_file(off_folder_ + "\\Bar.lnk"), "bar");
}

TEST_F(StartupTest, ARefusedToggleSaysWhyAndChangesNothing) {
  const std::string user = startup::run_location(RunKey::kUser, false);
  const std::string machine32 = startup::run_location(RunKey::kMachine32, false);
  const std::string folder = startup::folder_location(folder_, false);
  set_run(RunKey::kUser, name("On"), sz(L"on.exe"));
  set_run(RunKey::kUser, name("Off"), sz(L"off.exe"), /*switched_off=*/true);
  set_run(RunKey::kUser, name("Both"), sz(L"both-on.exe"));
  set_run(RunKey::kUser, name("Both"), sz(L"both-off.exe"), /*switched_off=*/true);
  test::write_text_file(folder_ + "\\On.lnk", "on");
  test::write_text_file(off_folder_ + "\\Off.lnk", "off");
  test::write_text_file(folder_ + "\\Both.lnk", "both-on");
  test::write_text_file(off_folder_ + "\\Both.lnk", "both-off");
  test::write_text_file(appdata_ / "Outside.lnk", "outside");
  const State before = state();

  // This location lacks the hive part, so it names no known place.
  const std::string no_hive = "registry\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string services = "SYSTEM\\CurrentControlSet\\Services\\" + name("Svc");
  const struct {
    std::string name;
    std::string location;
    bool enabled;
    std::string error;
  } cases[] = {
      {name("On"), no_hive, false, "禁用启动项失败: 无法识别的启动项位置: " + no_hive},
      {name("On"), "", true, "启用启动项失败: 无法识别的启动项位置: "},
      {"Outside.lnk", "startup_folder\\" + appdata_.path(), false,
       "禁用启动项失败: 无法识别的启动项位置: startup_folder\\" + appdata_.path()},
      {name("Svc"), services, false,
       "禁用启动项失败: 服务的启动方式不能在这里更改: " + name("Svc")},
      {name("On"), user, true, "启用启动项失败: 启动项已是启用状态: " + name("On")},
      {name("Off"), user, false, "禁用启动项失败: 启动项已是禁用状态: " + name("Off")},
      {name("Both"), user, true, "启用启动项失败: 已有同名的启用项，不能覆盖: " + name("Both")},
      {name("None"), user, false, "禁用启动项失败: 找不到启动项: " + name("None")},
      {name("None"), user, true, "启用启动项失败: 找不到启动项: " + name("None")},
      // The hive is part of the place: the user's value is not the machine's.
      {name("On"), machine32, false, "禁用启动项失败: 找不到启动项: " + name("On")},
      {name("On") + std::string(1, '\0') + "x", user, false,
       "禁用启动项失败: 无效的启动项名称: " + name("On") + std::string(1, '\0') + "x"},
      {"On.lnk", folder, true, "启用启动项失败: 启动项已是启用状态: On.lnk"},
      {"Off.lnk", folder, false, "禁用启动项失败: 启动项已是禁用状态: Off.lnk"},
      {"Both.lnk", folder, true, "启用启动项失败: 已有同名的启用项，不能覆盖: Both.lnk"},
      {"None.lnk", folder, false, "禁用启动项失败: 找不到启动项: None.lnk"},
      {"..\\..\\..\\..\\..\\..\\Outside.lnk", folder, false,
       "禁用启动项失败: 无效的启动项名称: ..\\..\\..\\..\\..\\..\\Outside.lnk"},
      {"On.url", folder, false, "禁用启动项失败: 无效的启动项名称: On.url"},
  };
  // Each message is the action's prefix followed by the reason and the name or location. The state
  // is checked after each case, so a refused toggle that still changed something is caught at that
  // case.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(toggle(c.name, c.location, c.enabled)), c.error) << c.name;
    EXPECT_EQ(state(), before) << c.name;
  }

  // A shortcut held open without leave to delete it cannot move: the system's reason is shown.
  HANDLE held = ::CreateFileW(sys::to_wide(folder_ + "\\On.lnk").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle is closed before the checks, so a failing check does not leave the file locked.
  const std::string error = error_of(toggle("On.lnk", folder, false));
  ::CloseHandle(held);
  EXPECT_TRUE(error.starts_with("禁用启动项失败: ")) << error;
  EXPECT_TRUE(error.ends_with("(os error 32)")) << error;
  EXPECT_EQ(state(), before);
}

TEST_F(StartupTest, KeldrinCliOffersBothCommands) {
  set_run(RunKey::kUser, name("Cli"), sz(L"cli.exe"));
  const std::string location = startup::run_location(RunKey::kUser, false);
  auto cli = [](const std::vector<std::string>& arguments) {
    return test::run_build_executable(KELDRIN_CLI_EXE, arguments);
  };
  auto scan = cli({"scan_startup"});
  ASSERT_EQ(scan.exit_code, 0u) << scan.standard_error;
  auto list = parse_json_text(scan.standard_output);
  // The scan prints a JSON array of items. The expected object must appear in it exactly, with
  // program_missing null because "cli.exe" is a bare name.
  ASSERT_TRUE(list && list->is_array()) << scan.standard_output;
  const json::value expected =
      json::object{{"name", name("Cli")}, {"command", "cli.exe"}, {"source", "registry"},
                   {"enabled", true},     {"location", location}, {"program_missing", nullptr}};
  const json::array& items = list->get_array();
  EXPECT_NE(std::find(items.begin(), items.end(), expected), items.end()) << scan.standard_output;

  // The command's argument wraps the request in a "req" object.
  const std::string off = json::serialize(json::object{
      {"req", json::object{{"name", name("Cli")}, {"location", location}, {"enabled", false}}}});
  auto switched = cli({"toggle_startup", off});
  EXPECT_EQ(switched.exit_code, 0u) << switched.standard_error;
  EXPECT_EQ(switched.standard_output, "null\n");
  // Repeating the switch-off is refused: it exits with code 1 and prints the message on standard
  // error, while the value stays in the Disabled subkey.
  auto again = cli({"toggle_startup", off});
  EXPECT_EQ(again.exit_code, 1u);
  EXPECT_EQ(again.standard_error, "禁用启动项失败: 启动项已是禁用状态: " + name("Cli") + "\n");
  EXPECT_EQ(value_of(Hive::kCurrentUser, off_key(RunKey::kUser), name("Cli")), sz(L"cli.exe"));
}

}  // namespace
}  // namespace keldrin
