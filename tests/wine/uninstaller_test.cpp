// Uninstalling for real: fixture uninstallers, the system's msiexec, forced removal.
#include "uninstall/uninstaller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/inventory.h"
#include "commands/uninstalled.h"
#include "demo_msi.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/registry.h"
#include "system/wide.h"
#include "uninstall/batch.h"
#include "wine/support/fixture.h"

namespace keldrin {
namespace {

using Calls = std::vector<std::vector<std::string>>;
// The trailing backslash lets a unique name be appended as a subkey of the uninstall key.
const std::string kUninstallPrefix = std::string(test::kUninstallKey) + "\\";

// The key is named but not created; only tests that also make a TestKey at that path have a real
// registration. A nullopt command means no uninstall string at all.
SoftwareEntry entry_for(const std::string& name, std::optional<std::string> command) {
  SoftwareEntry e;
  e.name = name;
  e.uninstall_string = std::move(command);
  e.registry_key = kUninstallPrefix + test::unique_name("KeldrinUninstall");
  e.source = "HKCU";
  return e;
}

// An error result records a failure and yields a default UninstallResult, so the following
// comparison fails instead of dereferencing an error.
UninstallResult uninstall(const SoftwareEntry& e, bool silent) {
  auto r = uninstall_entry(e, silent);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : UninstallResult{};
}

std::string quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// The registered command's "/norm" is not passed: the silent run receives only /S, and its success
// sets the last field of the result.
TEST(Uninstall, SilentRunThatSucceeds) {
  test::FixtureProgram fixture("uninst.exe");
  const auto e = entry_for("Silent App", quoted(fixture.program()) + " /norm");
  EXPECT_EQ(uninstall(e, true), (UninstallResult{"Silent App", true, "静默卸载完成", true}));
  EXPECT_EQ(fixture.calls(), (Calls{{"/S"}}));  // the switches replace the command's arguments
}

TEST(Uninstall, FailedSilentRunIsFollowedByTheNormalRun) {
  // "exit_with_/S=1" makes the fixture exit 1 when given /S, so the silent attempt fails and the
  // normal run with the registered arguments follows; the last field is then false.
  test::FixtureProgram fixture("uninst.exe", {"exit_with_/S=1"});
  const auto e = entry_for("Retry App", quoted(fixture.program()) + " /norm \"two words\"");
  EXPECT_EQ(uninstall(e, true), (UninstallResult{"Retry App", true, "卸载完成", false}));
  // Quoted arguments of the registered command are split at spaces, and reach the uninstaller
  // exactly as split.
  EXPECT_EQ(fixture.calls(), (Calls{{"/S"}, {"/norm", "\"two", "words\""}}));
}

TEST(Uninstall, NormalRunOutcomes) {
  // Even with force_silent, a program name without known switches is run once with its registered
  // arguments.
  test::FixtureProgram ok("remove.exe");
  // force_silent, but no switches are known for "remove.exe": one normal run.
  EXPECT_EQ(uninstall(entry_for("A", quoted(ok.program()) + " /x"), true),
            (UninstallResult{"A", true, "卸载完成", false}));
  EXPECT_EQ(ok.calls(), (Calls{{"/x"}}));

  // Any non-zero exit, here 3010, is reported as a failure with the non-zero-status message.
  test::FixtureProgram reboot("remove.exe", {"exit=3010"});
  EXPECT_EQ(uninstall(entry_for("B", quoted(reboot.program())), false),
            (UninstallResult{"B", false, "卸载程序返回非零状态", false}));
}

// An uninstaller that ended without removing the program (its window was cancelled, it failed
// quietly) is no success, however it exits; one that removed it is, and the program is then
// remembered for a leftover scan.
TEST(Uninstall, SuccessIsTheProgramGoneFromTheInstalledList) {
  // A real registration under a unique display name lets the uninstaller check whether the program
  // is still listed after the run.
  const std::string name = test::unique_name("Keldrin Stays ");
  test::TestKey registration{sys::Hive::kCurrentUser,
                             kUninstallPrefix + test::unique_name("KeldrinStays")};
  registration.set_text("DisplayName", name);
  SoftwareEntry e = entry_for(name, std::nullopt);
  e.registry_key = registration.path();

  test::FixtureProgram stays("uninst.exe");  // exits 0 and removes nothing
  e.uninstall_string = quoted(stays.program());
  const std::string still = "卸载程序已结束，但「" + name + "」仍在已安装列表中";
  EXPECT_EQ(uninstall(e, false), (UninstallResult{name, false, still, false}));
  // A silent run that left it installed is followed by the normal run, which fails alike.
  EXPECT_EQ(uninstall(e, true), (UninstallResult{name, false, still, false}));
  // Three runs: the normal run without arguments, then the silent attempt with /S, then its
  // fallback normal run, each exiting 0 yet leaving the key.
  EXPECT_EQ(stays.calls(), (Calls{{}, {"/S"}, {}}));
  // Searches the remembered-uninstalled list by the unique display name.
  const auto remembered = [&] {
    const auto list = list_uninstalled();
    return std::find_if(list.begin(), list.end(),
                        [&](const UninstalledProgram& p) { return p.name == name; }) != list.end();
  };
  // Neither failed run added the program to the remembered list.
  EXPECT_FALSE(remembered());

  // remove_key makes the fixture delete the registration, so the program leaves the installed list
  // and the run counts as success.
  test::FixtureProgram removes("uninst.exe", {"remove_key=HKCU\\" + registration.path()});
  e.uninstall_string = quoted(removes.program());
  EXPECT_EQ(uninstall(e, false), (UninstallResult{name, true, "卸载完成", false}));
  ASSERT_TRUE(remembered());
  // The test expects this program's record at the front of the list; its key and source are those
  // of the entry uninstalled.
  const UninstalledProgram first = list_uninstalled().front();
  EXPECT_EQ(first.name, name);
  EXPECT_EQ(first.registry_key, registration.path());
  EXPECT_EQ(first.source, "HKCU");
  EXPECT_EQ(first.uninstalled_at.size(), 20u);  // 2026-12-14T03:05:09Z
  // Forgetting by id removes the record; the second call checks that an id no longer present is
  // accepted.
  forget_uninstalled(first.id);
  EXPECT_FALSE(remembered());
  forget_uninstalled(first.id);  // gone already: nothing to do
}

TEST(Uninstall, CommandsThatStartNothing) {
  // Cases: an empty quoted program, a command starting with a space, a quoted path to a file that
  // does not exist, an unclosed quote (the program is then read up to the first space, leading
  // quote included), and a bare name that cannot be found.
  test::TempDir dir;
  const struct {
    std::string command;
    std::string message;
  } cases[] = {
      {"\"\" /S", "无法解析卸载命令"},
      {" " + dir / "u.exe", "无法解析卸载命令"},
      {quoted(dir / "missing.exe") + " /S", "卸载程序不存在: " + dir / "missing.exe"},
      {"\"C:\\No End\\u.exe /S", "卸载程序不存在: \"C:\\No"},
      {"keldrin-not-a-tool.exe /x", "卸载程序不存在: keldrin-not-a-tool.exe"},
  };
  for (const auto& c : cases) {
    // Each command is tried in silent mode; only the message is compared, and the command is
    // printed on mismatch.
    EXPECT_EQ(uninstall(entry_for("N", c.command), true).message, c.message) << c.command;
  }
}

TEST(Uninstall, BareMsiExecReachesTheSystemInstaller) {
  // An unknown product: the system's msiexec runs and refuses it with a non-zero code, which
  // proves the bare name was found and started rather than reported missing.
  for (bool silent : {false, true}) {
    // Both modes must reach msiexec and give the same non-zero-status failure.
    const auto r = uninstall(
        entry_for("Msi App", "MsiExec.exe /X{6F1C2B9E-0000-4C5B-9E8F-0A1B2C3D4E5F}"), silent);
    EXPECT_EQ(r, (UninstallResult{"Msi App", false, "卸载程序返回非零状态", false}));
  }
}

TEST(Uninstall, InstalledMsiProductIsRemovedByTheSystemInstaller) {
  for (bool silent : {true, false}) {
    // Each pass installs its own product under a fresh name and folder, so the second pass does
    // not depend on the first.
    test::TempDir dir;
    const std::string name = test::unique_name("Keldrin Msi ");
    // A product code made of the unique name's hex digits.
    const std::string hex = name.substr(name.size() - 12);
    const std::string code = "{4B1D0000-0000-4000-8000-" + hex + "}";
    // install_msi_product returns an empty string on success, and anything else is printed as the
    // failure.
    ASSERT_EQ(demo::install_msi_product({code, name, "1.2.3", "Keldrin Tests", dir / "Msi App"}),
              "");
    // Rescans the installed software each call, so it also shows whether the product is gone after
    // the uninstall.
    auto listed = [&] {
      for (const SoftwareEntry& e : scan_software()) {
        if (e.name == name) return std::optional<SoftwareEntry>(e);
      }
      return std::optional<SoftwareEntry>();
    };
    const auto entry = listed();
    ASSERT_TRUE(entry);
    // The scan reports an MSI product's uninstall string as MsiExec.exe /X followed by its product
    // code.
    EXPECT_EQ(entry->uninstall_string, "MsiExec.exe /X" + code);
    EXPECT_EQ(uninstall(*entry, silent),
              (UninstallResult{name, true, silent ? "静默卸载完成" : "卸载完成", silent}));
    // Success here means the system installer itself removed the product's registration.
    EXPECT_FALSE(listed()) << "the system installer removed the registration";
  }
}

TEST(Uninstall, AnUninstallEndsWhenTheCopyItHandedItsWorkToHasEnded) {
  for (bool silent : {true, false}) {
    test::TestKey key{sys::Hive::kCurrentUser,
                      kUninstallPrefix + test::unique_name("KeldrinDetach")};
    // The copy runs from the temp folder and takes a while before it removes anything.
    test::FixtureProgram fixture("uninst.exe", {"detach=1", "sleep_ms=700", "remove_folder=1",
                                                "remove_key=HKCU\\" + key.path()});
    SoftwareEntry e = entry_for("Detach", quoted(fixture.program()));
    e.registry_key = key.path();
    EXPECT_EQ(uninstall(e, silent).message, silent ? "静默卸载完成" : "卸载完成");
    // Checking right after uninstall returns proves it waited for the copy, which needs at least
    // 700 ms before anything is gone.
    EXPECT_FALSE(test::exists(fixture.folder()));
    EXPECT_FALSE(sys::RegistryKey::open(sys::Hive::kCurrentUser, key.path()));
  }
}

TEST(Uninstall, AProcessLeftRunningElsewhereDoesNotHoldTheAnswer) {
  // A program outside the install, uninstaller and temp folders (a browser on a farewell page)
  // that runs until the test lets it go; it keeps the uninstaller's standard handles, so in the
  // silent run it holds the pipes open too.
  const std::string outside = "C:\\" + test::unique_name("keldrin-outside-");
  // The program keeps running while the hold file exists and marks itself alive with the marker
  // file.
  const std::string hold = outside + "\\hold";
  const std::string alive = outside + "\\alive.marker";
  // The configuration file is written beside the copied program that reads it.
  test::write_text_file(outside + "\\keldrin-fixture.ini",
                        "hold_while=" + hold + "\r\nbusy_marker=" + alive + "\r\n");
  // The fixture uninstaller is copied outside every watched folder and run as browser.exe.
  ASSERT_TRUE(::CopyFileW(
      sys::to_wide(test::executable_folder() + "\\keldrin-fixture-uninstaller.exe").c_str(),
      sys::to_wide(outside + "\\browser.exe").c_str(), FALSE));
  // launch= makes the uninstaller start that program and leave it running.
  test::FixtureProgram fixture("uninst.exe", {"launch=" + outside + "\\browser.exe"});

  for (bool silent : {true, false}) {
    // The hold file is recreated for each pass, since the previous pass deleted it.
    test::write_text_file(hold, "");
    EXPECT_EQ(uninstall(entry_for("Farewell", quoted(fixture.program())), silent).message,
              silent ? "静默卸载完成" : "卸载完成");
    // Up to 600 × 50 ms, that is 30 s, for the program to show it is running.
    for (int i = 0; i < 600 && !test::exists(alive); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(test::exists(alive)) << "the program left running still runs";
    ::DeleteFileW(sys::to_wide(hold).c_str());
    for (int i = 0; i < 600 && test::exists(alive); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A hard stop: the next pass must not begin while the previous program still runs.
    ASSERT_FALSE(test::exists(alive));
  }
  std::error_code ignored;
  // The outside folder is not a TempDir, so it is removed here; errors are ignored.
  std::filesystem::remove_all(std::filesystem::path(sys::to_wide(outside)), ignored);
}

class ForcedRemoval : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Members initialize in declaration order, so dir_ exists before folder_ is built from it.
  std::string folder_ = dir_ / "Legacy App";
  // A pointer, so install() can replace the registration after a test has deleted it.
  std::unique_ptr<test::TestKey> key_;

  void SetUp() override { install(); }

  // A program folder with a read-only file, and its registration.
  void install() {
    test::write_file(folder_ + "\\app.exe", 10);
    test::write_file(folder_ + "\\sub\\data.bin", 20);
    ::SetFileAttributesW(sys::to_wide(folder_ + "\\sub\\data.bin").c_str(),
                         FILE_ATTRIBUTE_READONLY);
    // Replacing key_ destroys the previous TestKey, which deletes its key, before the new unique
    // one is used.
    key_ = std::make_unique<test::TestKey>(sys::Hive::kCurrentUser,
                                           kUninstallPrefix + test::unique_name("KeldrinForced"));
    key_->set_text("DisplayName", "Legacy App");
  }

  // No uninstall string, so uninstall_entry falls back to forced removal of the location and key;
  // source selects the hive.
  SoftwareEntry entry(std::optional<std::string> location, std::string source = "HKCU") {
    SoftwareEntry e = entry_for("Legacy App", std::nullopt);
    e.install_location = std::move(location);
    e.registry_key = key_->path();
    e.source = std::move(source);
    return e;
  }

  bool key_exists() const {
    return sys::RegistryKey::open(sys::Hive::kCurrentUser, key_->path()).has_value();
  }
};

TEST_F(ForcedRemoval, RemovesFolderAndRegistration) {
  // Both a missing and an empty uninstall string must lead to forced removal.
  for (auto command : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    // The first pass removed the folder, so the second reinstalls both the folder and a new
    // registration.
    if (!test::exists(folder_)) install();
    SoftwareEntry e = entry(folder_);
    e.uninstall_string = command;
    // The success message lists the removed folder and then the removed registry key.
    EXPECT_EQ(uninstall(e, false),
              (UninstallResult{"Legacy App", true,
                               "强制卸载完成，移除: 目录: " + folder_ + ", 注册表: " + key_->path(),
                               false}));
    EXPECT_FALSE(test::exists(folder_));
    EXPECT_FALSE(key_exists());
  }
}

TEST_F(ForcedRemoval, PartialOutcomesNameEveryFailure) {
  // No folder, and a registration that is already gone.
  SoftwareEntry gone = entry(dir_ / "vanished");
  // A key that was never created, with a folder that does not exist: the missing folder is neither
  // a success nor an error, so only the registry failure is listed.
  gone.registry_key = kUninstallPrefix + test::unique_name("KeldrinNeverThere");
  EXPECT_EQ(uninstall(gone, false).message, "部分完成。成功: ; 错误: 删除注册表失败 " +
                                                gone.registry_key + ": " +
                                                sys::os_error_text(ERROR_FILE_NOT_FOUND));

  // A file held open without delete sharing keeps the folder; the registration still goes.
  HANDLE held = ::CreateFileW(sys::to_wide(folder_ + "\\app.exe").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The file is closed only after the run, so the folder removal fails while the key removal
  // succeeds.
  const UninstallResult r = uninstall(entry(folder_), false);
  ::CloseHandle(held);
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.message.starts_with("部分完成。成功: 注册表: " + key_->path() +
                                    "; 错误: 删除目录失败 " + folder_ + ": "))
      << r.message;
  // Only the prefix and final character are fixed, since the middle holds the system's error text.
  EXPECT_TRUE(r.message.ends_with(")")) << r.message;
  EXPECT_FALSE(key_exists());
}

TEST_F(ForcedRemoval, RefusalsDeleteNothing) {
  // Both variables are assumed to be set; the locations are protected as given and with variants.
  const std::string program_files = *sys::environment_variable("ProgramFiles");
  const std::string profile = *sys::environment_variable("USERPROFILE");
  const struct {
    SoftwareEntry entry;
    std::string error;
  } cases[] = {
      {entry(folder_, "HKU"), "未知注册表 hive"},
      {entry(folder_, "hklm"), "未知注册表 hive"},
      {entry(program_files), "保护名单中的组件不可删除: " + program_files},
      {entry(program_files + "\\"), "保护名单中的组件不可删除: " + program_files + "\\"},
      {entry(profile), "保护名单中的组件不可删除: " + profile},
      {entry(profile + "/Desktop"), "保护名单中的组件不可删除: " + profile + "/Desktop"},
      {entry("C:\\"), "保护名单中的组件不可删除: C:\\"},
  };
  // Each refusal must leave both the program's deepest file and its registration in place.
  for (const auto& c : cases) {
    auto r = uninstall_entry(c.entry, false);
    ASSERT_FALSE(r) << c.entry.install_location.value_or("");
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_TRUE(test::exists(folder_ + "\\sub\\data.bin"));
    EXPECT_TRUE(key_exists());
  }
  // A key that is not a registration below the uninstall key is not deleted either.
  test::TestKey other{sys::Hive::kCurrentUser, "Software\\KeldrinTest\\" + test::unique_name("k")};
  SoftwareEntry stray = entry(folder_);
  stray.registry_key = other.path();
  EXPECT_EQ(uninstall_entry(stray, false).error().message(),
            "保护名单中的组件不可删除: " + other.path());
  // The uninstall key itself, the prefix without its trailing backslash, is refused as well.
  stray.registry_key =
      std::string(kUninstallPrefix).substr(0, std::string(kUninstallPrefix).size() - 1);
  EXPECT_FALSE(uninstall_entry(stray, false));
  EXPECT_TRUE(sys::RegistryKey::open(sys::Hive::kCurrentUser, other.path()));
  EXPECT_TRUE(test::exists(folder_));
}

TEST_F(ForcedRemoval, LocationsRelativeToTheCurrentFolderAreRefused) {
  // Files inside and beside the current folder, so a wrongly resolved relative location would
  // remove something visible.
  test::write_file(dir_ / "current\\bin\\tool.exe", 1);
  test::write_file(dir_ / "sibling\\data.bin", 1);
  // Held in an optional so the current folder can be restored with reset() before the checks
  // below.
  std::optional<test::CurrentFolder> in(std::in_place, dir_ / "current");
  const std::string rooted = (dir_ / "current").substr(2);  // "\users\...": no drive
  for (const std::string& location :
       std::vector<std::string>{".", "..", "bin", "C:", "C:bin", rooted, std::string("missing")}) {
    // Every relative or drive-relative form, even one naming nothing, is refused with the location
    // quoted as given.
    auto r = uninstall_entry(entry(location), false);
    ASSERT_FALSE(r) << location;
    EXPECT_EQ(r.error().message(), "保护名单中的组件不可删除: " + location);
  }
  in.reset();
  for (const char* kept : {"current\\bin\\tool.exe", "sibling\\data.bin", "Legacy App\\app.exe"}) {
    EXPECT_TRUE(test::exists(dir_ / kept)) << kept;
  }
  EXPECT_TRUE(key_exists());
}

TEST(Uninstall, AnUninstallerGivenRelativeToTheCurrentFolderCountsAsMissing) {
  test::FixtureProgram fixture("uninst.exe");
  // The folder above the fixture's is current: each relative form below names its uninstaller.
  const std::string folder = fixture.folder();
  // For a folder "C:\a\b", parent is "C:\a" and leaf is "b".
  const std::string parent = folder.substr(0, folder.find_last_of('\\'));
  const std::string leaf = folder.substr(parent.size() + 1);
  std::optional<test::CurrentFolder> in(std::in_place, parent);
  // A plain relative path, a dot-relative path, a drive-relative path and a rooted path without a
  // drive; each resolves to the real uninstaller from the current folder.
  for (const std::string& program :
       std::vector<std::string>{leaf + "\\uninst.exe", ".\\" + leaf + "\\uninst.exe",
                                "C:" + leaf + "\\uninst.exe", folder.substr(2) + "\\uninst.exe"}) {
    EXPECT_EQ(uninstall(entry_for("Relative", quoted(program)), false).message,
              "卸载程序不存在: " + program);
  }
  in.reset();
  // None of the forms was run, so the fixture recorded no calls.
  EXPECT_TRUE(fixture.calls().empty());
}

TEST(BatchUninstallUnderWine, MiddleFailureDoesNotStopTheBatch) {
  test::FixtureProgram first("remove.exe");
  test::FixtureProgram third("remove.exe");
  SoftwareEntry broken = entry_for("Broken", std::nullopt);
  // The HKU source makes this entry fail its hive check in the middle of the batch.
  broken.source = "HKU";
  // The request holds the three entries with silent off; uninstall_entry is passed as the function
  // that runs each one.
  const BatchUninstallResult r =
      batch_uninstall({{entry_for("First", quoted(first.program())), broken,
                        entry_for("Third", quoted(third.program()))},
                       false},
                      &uninstall_entry);
  ASSERT_EQ(r.results.size(), 3u);
  EXPECT_EQ(r.results[1], (UninstallResult{"Broken", false, "未知注册表 hive", false}));
  EXPECT_EQ(r.results[2].message, "卸载完成");
  // The entry after the failure still ran, exactly once.
  EXPECT_EQ(third.calls().size(), 1u);
  EXPECT_EQ(r.succeeded, 2u);
  EXPECT_EQ(r.failed, 1u);
}

}  // namespace
}  // namespace keldrin
