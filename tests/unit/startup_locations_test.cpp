// The location texts of startup items: what the scan writes, the toggle reads back, and nothing
// else steers a toggle.
#include "startup/locations.h"

#include <gtest/gtest.h>

namespace keldrin::startup {
namespace {

// The Startup folder handed to parse_location; a shortcut location is accepted only when it names
// this folder.
constexpr const char* kFolder =
    "C:\\users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\"
    "Programs\\Startup";

TEST(StartupLocations, WrittenFormsAreReadBackToTheirPlace) {
  // A Run location is "registry\", then the hive and key path; a disabled item adds "\Disabled" at
  // the end.
  EXPECT_EQ(run_location(RunKey::kUser, false),
            "registry\\HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
  // kMachine32 is the WOW6432Node key under HKLM.
  EXPECT_EQ(run_location(RunKey::kMachine32, true),
            "registry\\HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\"
            "Disabled");
  // A folder location is "startup_folder\" followed by the folder, plus "\Disabled" when the item
  // is off.
  EXPECT_EQ(folder_location(kFolder, true),
            std::string("startup_folder\\") + kFolder + "\\Disabled");
  // The Start Menu path is appended to the roaming folder, and a trailing backslash on the input
  // gives the same result.
  EXPECT_EQ(startup_folder_in("C:\\users\\u\\AppData\\Roaming\\"), kFolder);
  EXPECT_EQ(startup_folder_in("C:\\users\\u\\AppData\\Roaming"), kFolder);

  // Every RunKey, on and off, must parse back to a Run value of that same key, so the written form
  // alone decides which key a toggle touches.
  for (const RunKey key : kRunKeys) {
    for (const bool off : {false, true}) {
      const auto place = parse_location(run_location(key, off), kFolder);
      ASSERT_TRUE(place) << run_location(key, off);
      EXPECT_EQ(place->kind, Place::Kind::kRunValue);
      EXPECT_EQ(place->run_key, key) << run_location(key, off);
    }
  }
  for (const bool off : {false, true}) {
    const auto place = parse_location(folder_location(kFolder, off), kFolder);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->kind, Place::Kind::kShortcut);
  }
  // A service location parses as a service place; no folder is involved.
  const auto service = parse_location(service_location("Spooler"), kFolder);
  ASSERT_TRUE(service);
  EXPECT_EQ(service->kind, Place::Kind::kService);
}

// These spellings must still parse: a key path in another case, a lower-case "disabled", a folder
// in another case or with forward slashes, a trailing separator, and a bare services path.
TEST(StartupLocations, OtherSpellingsOfTheSamePlace) {
  const struct {
    const char* location;
    Place::Kind kind;
  } cases[] = {
      {"registry\\HKLM\\software\\wow6432node\\microsoft\\windows\\currentversion\\run",
       Place::Kind::kRunValue},
      {"registry\\HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\disabled",
       Place::Kind::kRunValue},
      {"startup_folder\\c:\\USERS\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
       "Startup\\",
       Place::Kind::kShortcut},
      {"startup_folder\\C:/users/u/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/"
       "Disabled",
       Place::Kind::kShortcut},
      {"system\\currentcontrolset\\services\\x", Place::Kind::kService},
  };
  for (const auto& c : cases) {
    const auto place = parse_location(c.location, kFolder);
    ASSERT_TRUE(place) << c.location;
    EXPECT_EQ(place->kind, c.kind) << c.location;
  }
}

// The "registry" prefix and the hive are matched exactly, so "Registry", "hkcu" and "HKU" are
// refused. Also refused: WOW6432Node under HKCU, RunOnce and other subkeys, a doubled Disabled, a
// services path under HKLM, and any folder other than kFolder. That includes a ".." form that
// resolves to it and a shortcut file inside it.
TEST(StartupLocations, NamesNoOtherPlace) {
  const char* const cases[] = {
      "",
      "registry",
      "registry\\HKCU",
      // The scan's location of an earlier design: no hive, so HKCU and HKLM look alike.
      "registry\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
      "registry\\hkcu\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
      "registry\\HKU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
      // The 32-bit programs' key is the machine's only.
      "registry\\HKCU\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
      "registry\\HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
      "registry\\HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Disabled\\Disabled",
      "registry\\HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Other",
      "registry\\HKLM\\SYSTEM\\CurrentControlSet\\Services\\Spooler",
      "Registry\\HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
      "startup_folder",
      "startup_folder\\",
      "startup_folder\\C:\\Windows\\System32",
      "startup_folder\\C:\\users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
      "Startup\\Disabled\\Disabled",
      "startup_folder\\C:\\users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
      "Startup\\..\\Startup",
      "startup_folder\\Startup",
      // The full path of a shortcut names a file, not its folder.
      "startup_folder\\C:\\users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
      "Startup\\Foo.lnk",
      "SYSTEM\\CurrentControlSet\\Services\\",
      "C:\\users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
  };
  // Each of these must parse to no place at all.
  for (const char* location : cases) {
    EXPECT_FALSE(parse_location(location, kFolder)) << location;
  }
  // Without a Startup folder (APPDATA unset) no shortcut location is known.
  EXPECT_FALSE(parse_location(folder_location(kFolder, false), std::nullopt));
}

// A name is listed only if it ends in a lower-case ".lnk" with at least one character before it.
// It must not contain a separator, a colon, a wildcard or a control byte.
TEST(StartupLocations, ShortcutNames) {
  const struct {
    const char* name;
    bool listed;
  } cases[] = {
      {"Foo.lnk", true},    {"克德林 助手.lnk", true},
      {"a.b.lnk", true},    {"..lnk", true},
      {"Foo.LNK", false},   {"Foo.url", false},
      {".lnk", false},      {"Foo.lnk.txt", false},
      {"Foo.lnk ", false},  {"..\\Foo.lnk", false},
      {"a/Foo.lnk", false}, {"Foo.lnk:x.lnk", false},  // an alternate data stream of Foo.lnk
      {"F*.lnk", false},    {"F\x01.lnk", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_shortcut_name(c.name), c.listed) << c.name;
  }
}

// Only binary-typed data of exactly 12 bytes with an odd first byte means off. In the cases below,
// 3 and 7 are off, while 2 and 6 are on; short data, empty data and other type values all give
// false.
TEST(StartupLocations, WindowsMarksAnItemOffWithAnOddFirstByte) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes stamp = {0x5C, 0x1E, 0xA2, 0x3B, 0x77, 0x01, 0xDB, 0x01};
  // The result is 12 bytes: the given first byte, three zero bytes, then the eight stamp bytes.
  auto mark = [&](std::uint8_t first) {
    Bytes b = {first, 0, 0, 0};
    b.insert(b.end(), stamp.begin(), stamp.end());
    return b;
  };
  const struct {
    std::uint32_t type;
    Bytes data;
    bool off;
  } cases[] = {
      {kRegBinary, mark(3), true},
      {kRegBinary, mark(7), true},
      {kRegBinary, mark(2), false},
      {kRegBinary, mark(6), false},
      {kRegBinary, kApprovalOn, false},
      {kRegBinary, {3, 0, 0, 0}, false},  // not the 12-byte form
      {kRegBinary, {}, false},
      {4, {3, 0, 0, 0}, false},
      {1, mark(3), false},
  };
  // Failure output shows the type, the size and the first byte (0 when the data is empty) to
  // identify the case.
  for (const auto& c : cases) {
    EXPECT_EQ(approval_says_off(c.type, c.data), c.off)
        << c.type << " " << c.data.size() << " " << int(c.data.empty() ? 0 : c.data[0]);
  }
}

}  // namespace
}  // namespace keldrin::startup
