// Programs installed by their real installers (NSIS, Windows Installer) and removed through
// Keldrin: the answer comes when the uninstall has ended, not when the started process has.
#include <gtest/gtest.h>

#include "commands/json.h"
#include "system/process.h"
#include "system/wide.h"
#include "uninstall/batch.h"
#include "uninstall/uninstaller.h"
#include "wine/support/fixture.h"
#include "wine/support/real_programs.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

using test::Installer;
using test::RealProgram;

TEST(RealInstallers, EachIsGoneTheMomentTheUninstallAnswers) {
  const struct {
    Installer installer;
    bool silent;
    bool registered_with_i = false;  // as Wine registers a product without ARPNOMODIFY
  } cases[] = {
      // NSIS's uninstaller starts a copy of itself from the temp folder and exits at once; the
      // copy removes the program.
      {Installer::kNsis, true}, {Installer::kNsis, false},     {Installer::kMsi, true},
      {Installer::kMsi, false}, {Installer::kMsi, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.installer == Installer::kNsis ? "NSIS" : "MSI") +
                 (c.silent ? " silent" : " normal") + (c.registered_with_i ? " /I" : ""));
    RealProgram program(c.installer);
    auto entry = program.listed();
    ASSERT_TRUE(entry);
    if (c.installer == Installer::kNsis) {
      EXPECT_EQ(entry->uninstall_string, "\"" + program.folder() + "\\uninst.exe\"");
      ASSERT_TRUE(test::exists(program.shortcut()));
      // Nothing may click through its confirmation here: its own silent switch answers it.
      if (!c.silent) *entry->uninstall_string += " /S";
    } else {
      EXPECT_EQ(entry->uninstall_string, std::string("MsiExec.exe /X") + test::kMsiProductCode);
      EXPECT_EQ(entry->install_location, program.folder() + "\\");
      if (c.registered_with_i)
        entry->uninstall_string = std::string("MsiExec.exe /I") + test::kMsiProductCode;
    }

    auto result = uninstall_entry(*entry, c.silent);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (UninstallResult{program.name(), true,
                                        c.silent ? "静默卸载完成" : "卸载完成", c.silent}));
    EXPECT_FALSE(program.listed());
    EXPECT_FALSE(test::exists(program.folder()));
    if (c.installer == Installer::kNsis) {
      EXPECT_FALSE(test::exists(program.shortcut()));
      EXPECT_TRUE(test::exists(program.settings()));  // the user's settings stay behind
    }
  }
}

// NSIS's uninstaller asks in a window of its own; here, where no window can show, it ends as
// when the user cancels it, with 0 and the program still installed: no success.
TEST(RealInstallers, AnNsisUninstallThatWasNotConfirmedIsNoSuccess) {
  RealProgram program(Installer::kNsis);
  auto entry = program.listed();
  ASSERT_TRUE(entry);
  auto result = uninstall_entry(*entry, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (UninstallResult{
                         program.name(), false,
                         "卸载程序已结束，但「" + program.name() + "」仍在已安装列表中", false}));
  EXPECT_TRUE(program.listed());
  EXPECT_TRUE(test::exists(program.folder()));
}

TEST(RealInstallers, TheCliAnswersOnlyAfterTheNsisUninstallHasRemovedTheProgram) {
  RealProgram program(Installer::kNsis);
  auto scan = test::run_build_executable(KELDRIN_CLI_EXE, {"scan_software"});
  auto list = parse_json_text(scan.standard_output);
  ASSERT_TRUE(list) << scan.standard_error;
  json::value entry;
  for (const json::value& item : list->as_array()) {
    if (item.at("name") == json::value(program.name())) entry = item;
  }
  ASSERT_TRUE(entry.is_object()) << scan.standard_output;

  auto run = test::run_build_executable(
      KELDRIN_CLI_EXE, {"uninstall_software",
                        json::serialize(json::object{{"entry", entry}, {"forceSilent", true}})});
  EXPECT_EQ(run.exit_code, 0u) << run.standard_error;
  EXPECT_EQ(run.standard_output,
            "{\"name\":\"Brightleaf Reader\",\"success\":true,"
            "\"message\":\"静默卸载完成\",\"used_silent\":true}\n");
  EXPECT_FALSE(program.listed());
  EXPECT_FALSE(test::exists(program.folder()));
}

TEST(RealInstallers, ABatchRunsOneUninstallerAtATime) {
  // Each of the three takes the same busy marker while it removes: the fixture's and NSIS's
  // copies in the temp folder, the package's cleanup helper under msiexec. Whoever finds it taken
  // notes an overlap.
  const std::string busy_log = test::busy_log_path();
  ::DeleteFileW(sys::to_wide(busy_log).c_str());
  test::FixtureProgram fixture("uninst.exe", {"detach=1", "sleep_ms=500", "remove_folder=1",
                                              "busy_marker=%TEMP%\\keldrin-busy.marker"});
  RealProgram nsis(Installer::kNsis);
  RealProgram msi(Installer::kMsi);
  SoftwareEntry handed_over;
  handed_over.name = "Handed Over";
  handed_over.uninstall_string = "\"" + fixture.program() + "\"";
  handed_over.source = "HKCU";
  auto first = nsis.listed();
  auto second = msi.listed();
  ASSERT_TRUE(first && second);

  const BatchUninstallResult r =
      batch_uninstall({{handed_over, *first, *second}, true}, &uninstall_entry);
  EXPECT_EQ(r.succeeded, 3u);
  for (const UninstallResult& result : r.results) EXPECT_TRUE(result.success) << result.name;
  EXPECT_EQ(test::read_text_file(busy_log), "[\"--cleanup\"]\n");  // the helper ran, alone
  EXPECT_EQ(fixture.calls(), (std::vector<std::vector<std::string>>{{"/S"}}));
  EXPECT_FALSE(test::exists(fixture.folder()));
  EXPECT_FALSE(nsis.listed());
  EXPECT_FALSE(msi.listed());
  ::DeleteFileW(sys::to_wide(busy_log).c_str());
}

}  // namespace
}  // namespace keldrin
