// Starting programs for real: argument lists, output capture, program lookup.
#include "system/process.h"

#include <gtest/gtest.h>

#include "system/environment.h"
#include "system/wide.h"
#include "wine/support/fixture.h"

namespace keldrin::sys {
namespace {

const std::vector<std::string> kTrickyArguments = {
    "plain",    "with space", "",          R"(quote"inside)",  R"(trailing\)", R"(C:\my dir\)",
    R"(a\\"b)", "tab\there",  "中文 参数", R"(x" & calc & ")", "/S",           R"(\\server\share)",
};

TEST(Process, ArgumentListSurvivesTheRoundTrip) {
  test::FixtureProgram fixture;
  auto waited = run_wait(fixture.program(), kTrickyArguments);
  ASSERT_TRUE(waited) << os_error_text(waited.error());
  EXPECT_EQ(*waited, 0u);
  auto captured = run_capture(fixture.program(), kTrickyArguments);
  ASSERT_TRUE(captured);
  EXPECT_EQ(fixture.calls(),
            (std::vector<std::vector<std::string>>{kTrickyArguments, kTrickyArguments}));
}

TEST(Process, ExitCodesAndAChattyChild) {
  // Each stream gets more than a pipe holds: draining them one after the other would hang.
  test::FixtureProgram fixture("chatty.exe", {"exit=3010", "chatter=1048576"});
  auto run = run_capture(fixture.program(), {});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 3010u);
  EXPECT_EQ(run->standard_output.size(), 1048576u);
  EXPECT_EQ(run->standard_error.size(), 1048576u);
  auto waited = run_wait(fixture.program(), {});
  ASSERT_TRUE(waited);
  EXPECT_EQ(*waited, 3010u);
}

TEST(Process, AJobRunWaitsForTheCopyButAnswersWithTheStartersExitCode) {
  for (auto streams : {StandardStreams::kDrained, StandardStreams::kInherited}) {
    // The started process exits with 3 at once; its copy in the temp folder ends with 0 later.
    // Drained, it first writes more than a pipe holds to each stream.
    test::FixtureProgram fixture("uninst.exe",
                                 {"detach=1", "exit=3", "sleep_ms=500",
                                  streams == StandardStreams::kDrained ? "chatter=1048576" : ""});
    auto code = run_in_job(fixture.program(), {"/x"}, streams, {*temp_directory()});
    ASSERT_TRUE(code) << os_error_text(code.error());
    EXPECT_EQ(*code, 3u);
    EXPECT_EQ(test::read_text_file(fixture.log_path() + ".detached"), "[\"/x\"]\n")
        << "the copy had ended";
    EXPECT_EQ(run_in_job(fixture.program() + ".missing", {}, streams, {}).error().code,
              ERROR_FILE_NOT_FOUND);
  }
}

TEST(Process, StartFailuresReportTheSystemError) {
  test::TempDir dir;
  EXPECT_EQ(run_wait(dir / "missing.exe", {}).error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(run_capture(dir.path(), {}));  // a folder is not a program
}

TEST(Process, BareNamesAreFoundWhereTheSystemKeepsItsTools) {
  auto msiexec = resolve_program("MsiExec.exe");
  ASSERT_TRUE(msiexec);
  EXPECT_TRUE(to_wide(*msiexec).size() > 12);
  const std::string lower = [&] {
    std::string s = *msiexec;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  EXPECT_TRUE(lower.ends_with("\\system32\\msiexec.exe")) << *msiexec;
  auto cmd = resolve_program("cmd");  // ".exe" is added
  ASSERT_TRUE(cmd);
  EXPECT_TRUE(cmd->ends_with(".exe")) << *cmd;
  EXPECT_EQ(resolve_program("C:\\x\\u.exe").value(), "C:\\x\\u.exe");  // paths stay as given

  // A copy planted in the current (and application) folder is never found.
  const std::string planted = test::executable_folder() + "\\keldrin-planted-tool.exe";
  ASSERT_TRUE(
      ::CopyFileW(to_wide(test::executable_folder() + "\\keldrin-fixture-uninstaller.exe").c_str(),
                  to_wide(planted).c_str(), FALSE));
  EXPECT_EQ(resolve_program("keldrin-planted-tool.exe").error().code, ERROR_FILE_NOT_FOUND);
  ::DeleteFileW(to_wide(planted).c_str());
}

}  // namespace
}  // namespace keldrin::sys
