// keldrin-cli end to end: the same dispatcher as the window, driven by arguments.
#include <windows.h>

#include <gtest/gtest.h>

#include "commands/json.h"
#include "system/wide.h"
#include "wine/support/fixture.h"
#include "wine/support/loopback_server.h"
#include "wine/support/test_env.h"
#include "wine/support/update_fixtures.h"

namespace keldrin {
namespace {

// Starts the built keldrin-cli with these arguments and no standard input, and returns its exit
// code and its captured standard output and standard error; the standard-input test calls
// run_build_executable itself to pass a third argument.
sys::CapturedRun cli(const std::vector<std::string>& arguments) {
  return test::run_build_executable(KELDRIN_CLI_EXE, arguments);
}

TEST(Cli, ScanSoftwarePrintsTheList) {
  // A unique display name, so that the match below finds this test's entry and not one left by
  // another run or another program.
  const std::string name = test::unique_name("Keldrin CLI ");
  test::TestKey key{
      sys::Hive::kCurrentUser,
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + test::unique_name("cli")};
  key.set_text("DisplayName", name);
  // A non-ASCII publisher checks that text survives the registry read and the UTF-8 output
  // unchanged.
  key.set_text("Publisher", "克德林");

  // Three forms: bare, with an argument object whose unknown key is accepted, and with --pretty,
  // whose output must still parse as the same JSON array.
  for (const auto& arguments : {std::vector<std::string>{"scan_software"},
                                std::vector<std::string>{"scan_software", "{\"ignored\":1}"},
                                std::vector<std::string>{"--pretty", "scan_software"}}) {
    auto run = cli(arguments);
    EXPECT_EQ(run.exit_code, 0u) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    auto list = parse_json_text(run.standard_output);
    ASSERT_TRUE(list) << run.standard_output;
    ASSERT_TRUE(list->is_array());
    bool found = false;
    for (const auto& item : list->get_array()) {
      // The list holds every installed program, so the entry is found by name, not by position.
      if (item.at("name") == json::value(name)) {
        found = true;
        EXPECT_EQ(item.at("publisher"), json::value("克德林"));
        EXPECT_EQ(item.at("source"), json::value("HKCU"));
        // No DisplayVersion value was written, so the version must come out as JSON null, not as
        // an empty string.
        EXPECT_TRUE(item.at("version").is_null());
      }
    }
    EXPECT_TRUE(found) << run.standard_output;
  }
}

// An unknown command (names are case-sensitive, so "Scan_Software" fails) and an empty argument
// list exit with 2, and malformed JSON exits with 1. No case writes anything to standard output.
TEST(Cli, Failures) {
  const struct {
    std::vector<std::string> arguments;
    std::uint32_t exit_code;
    const char* error;
  } cases[] = {
      {{"Scan_Software"}, 2, "unknown command: Scan_Software\n"},
      {{}, 2, nullptr},
      {{"scan_software", "{\"a\":"}, 1, "序列化错误: "},
  };
  // A null error means only the exit code and the empty output are checked for that case.
  for (const auto& c : cases) {
    auto run = cli(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.standard_output, "");
    if (c.error) {
      EXPECT_TRUE(run.standard_error.starts_with(c.error)) << run.standard_error;
    }
  }
  // The malformed text is run again to check that the parse error gives its position after the
  // prefix.
  auto malformed = cli({"scan_software", "{\"a\":"});
  EXPECT_NE(malformed.standard_error.find(" at line 1 column "), std::string::npos)
      << malformed.standard_error;
}

// "-" reads the argument object from standard input: a real one there runs the uninstaller it
// names, which "-" taken as JSON text could never do.
TEST(Cli, ReadsArgumentsFromStandardInput) {
  test::FixtureProgram fixture("uninst.exe");
  const json::object args{{"entry",
                           {{"name", "Stdin App"},
                            {"uninstall_string", "\"" + fixture.program() + "\" /from-stdin"},
                            {"is_system", false},
                            {"registry_key", "SOFTWARE\\X"},
                            {"source", "HKCU"}}},
                          {"forceSilent", false}};
  // The serialized object goes to the child's standard input, and the argument "-" tells the CLI
  // to read it from there.
  auto run = test::run_build_executable(KELDRIN_CLI_EXE, {"uninstall_software", "-"},
                                        json::serialize(args));
  EXPECT_EQ(run.exit_code, 0u) << run.standard_error;
  EXPECT_EQ(run.standard_output,
            R"({"name":"Stdin App","success":true,"message":"卸载完成","used_silent":false})"
            "\n");
  // One call carrying only "/from-stdin" shows that the quoted program path was split from its
  // argument.
  EXPECT_EQ(fixture.calls(), (std::vector<std::vector<std::string>>{{"/from-stdin"}}));

  // An empty standard input is no argument object.
  run = cli({"scan_software", "-"});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_TRUE(run.standard_error.starts_with("序列化错误: ")) << run.standard_error;
}

}  // namespace
}  // namespace keldrin

namespace keldrin {
namespace {

// Bad arguments are rejected with exit code 1 and an exact message, before any uninstaller starts.
TEST(Cli, UninstallArgumentErrorsStartNothing) {
  test::FixtureProgram fixture("uninst.exe");
  json::object entry{{"name", "Cli App"},
                     {"uninstall_string", "\"" + fixture.program() + "\""},
                     {"is_system", false},
                     {"registry_key", "SOFTWARE\\X"},
                     {"source", "HKCU"}};
  const struct {
    json::object args;
    const char* error;
  } cases[] = {
      {{{"entry", entry}},
       "invalid args `forceSilent` for command `uninstall_software`: command uninstall_software "
       "missing required key forceSilent\n"},
      {{{"entry", entry}, {"forceSilent", "no"}},
       "invalid args `forceSilent` for command `uninstall_software`: invalid type: string \"no\", "
       "expected a boolean\n"},
  };
  for (const auto& c : cases) {
    auto run = cli({"uninstall_software", json::serialize(c.args)});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.standard_error, c.error);
  }
  // The batch command's inner request reads force_silent in snake case, while the top-level key is
  // forceSilent. The message names the field that is missing.
  auto batch = cli({"batch_uninstall", R"({"req":{"entries":[],"forceSilent":false}})"});
  EXPECT_EQ(batch.standard_error,
            "invalid args `req` for command `batch_uninstall`: missing field `force_silent`\n");
  // None of the failing runs above started the fixture, and the valid run below starts it exactly
  // once.
  EXPECT_TRUE(fixture.calls().empty());

  auto run = cli({"uninstall_software",
                  json::serialize(json::object{{"entry", entry}, {"forceSilent", false}})});
  EXPECT_EQ(run.exit_code, 0u) << run.standard_error;
  EXPECT_EQ(run.standard_output,
            R"({"name":"Cli App","success":true,"message":"卸载完成","used_silent":false})"
            "\n");
  EXPECT_EQ(fixture.calls().size(), 1u);
}

}  // namespace
}  // namespace keldrin

namespace keldrin {
namespace {

TEST(Cli, IconsAndTheUpdateCheck) {
  const test::TempDir dir;
  // "abc" is 0x61 0x62 0x63, three bytes that encode to "YWJj" in Base64. The ",0" icon index
  // after the path is accepted, and the file is read whole.
  test::write_text_file(dir / "app.ico", "abc");
  auto icon =
      cli({"get_icon_base64", json::serialize(json::object{{"iconPath", dir / "app.ico,0"}})});
  EXPECT_EQ(icon.exit_code, 0u) << icon.standard_error;
  EXPECT_EQ(icon.standard_output, "\"YWJj\"\n");

  // The test build of keldrin-cli asks a server of the test's own; the CLI waits for the check,
  // which runs beside the command thread.
  test::LoopbackServer server;
  ::SetEnvironmentVariableW(L"KELDRIN_TEST_UPDATE_ENDPOINT",
                            sys::to_wide(server.url("/latest.json")).c_str());
  ::SetEnvironmentVariableW(L"KELDRIN_TEST_UPDATE_PUBKEY",
                            sys::to_wide(test::fixture_update_key()).c_str());
  // A manifest for 1.0.3 prints "v1.0.3", a newline and the notes. One for 1.0.2 prints null,
  // meaning no update. A manifest that is not a JSON object prints its failure as a string, and
  // every case exits with 0.
  const struct {
    std::string manifest;
    std::string output;
  } cases[] = {
      {test::update_manifest("1.0.3", "修复若干问题"), "\"v1.0.3\\n修复若干问题\"\n"},
      {test::update_manifest("1.0.2"), "null\n"},
      {"[]", "\"检查更新失败: 更新清单应为 JSON 对象\"\n"},
  };
  // The server's answer is replaced before each run, so each run sees only its own manifest. Both
  // variables are cleared after the loop so that later tests do not see them.
  for (const auto& c : cases) {
    server.answer("/latest.json", {200, c.manifest});
    auto run = test::run_build_executable(KELDRIN_LOOPBACK_CLI_EXE, {"vantro_check_update"});
    EXPECT_EQ(run.exit_code, 0u) << run.standard_error;
    EXPECT_EQ(run.standard_output, c.output);
  }
  ::SetEnvironmentVariableW(L"KELDRIN_TEST_UPDATE_ENDPOINT", nullptr);
  ::SetEnvironmentVariableW(L"KELDRIN_TEST_UPDATE_PUBKEY", nullptr);
}

}  // namespace
}  // namespace keldrin
