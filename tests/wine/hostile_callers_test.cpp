// Callers that send what no page would: every command of the program's own table answers each
// with the "invalid args" text, and nothing on the machine changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/command_table.h"
#include "commands/dispatcher.h"
#include "system/registry.h"
#include "update/settings.h"
#include "wine/support/fixture.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

struct Command {
  const char* name;
  std::vector<const char*> keys;  // in decoding order
};

// Every command that takes arguments, as the table registers it.
const Command kCommands[] = {
    {"uninstall_software", {"entry", "forceSilent"}},
    {"batch_uninstall", {"req"}},
    {"scan_leftovers", {"entry"}},
    {"delete_leftovers", {"req"}},
    {"toggle_startup", {"req"}},
    {"monitor_compute_diff", {"before", "after"}},
    {"monitor_restore", {"diff"}},
    {"monitor_finish", {"id"}},
    {"monitor_installation", {"id"}},
    {"monitor_undo", {"id"}},
    {"monitor_forget", {"id"}},
    {"get_icon_base64", {"iconPath"}},
    {"measure_sizes", {"locations"}},
    {"get_program_icon", {"iconPath"}},
};

std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(HostileCallers, EveryCommandRefusesBadArgumentsAndChangesNothing) {
  // What a command run by mistake would change: a program with its uninstaller and registration,
  // a leftover folder, a startup value.
  test::FixtureProgram fixture("uninst.exe");
  test::TestKey registration{sys::Hive::kCurrentUser,
                             test::new_registration_path("KeldrinHostile")};
  registration.set_text("DisplayName", "Hostile Target");
  registration.set_text("UninstallString", "\"" + fixture.program() + "\"");
  test::TempDir dir;
  test::write_file(dir / "Hostile Target\\data.bin", 3);

  Dispatcher dispatcher;
  register_commands(dispatcher, update::build_settings());
  const std::string huge(4 << 20, 'x');
  for (const Command& command : kCommands) {
    const std::string first = command.keys.front();
    const std::string prefix = "invalid args `" + first + "` for command `" + command.name + "`: ";
    const struct {
      const char* why;
      std::string args;
      std::string error;  // after the prefix; empty: any decoder text
    } cases[] = {
        {"no arguments", "{}",
         "command " + std::string(command.name) + " missing required key " + first},
        {"an unknown key only", R"({"unexpected":1})",
         "command " + std::string(command.name) + " missing required key " + first},
        {"null", R"({")" + first + R"(":null})", ""},
        {"a number", R"({")" + first + R"(":7})", ""},
        {"an oversized string", R"({")" + first + R"(":")" + huge + R"("})", ""},
        {"deeply nested arrays", R"({")" + first + R"(":)" + nested(100) + "}", ""},
        {"a record of nothing but unknown fields", R"({")" + first + R"(":{"x":1,"y":[2]}})", ""},
    };
    for (const auto& c : cases) {
      // A text argument accepts a string, however long (an id is then refused by its command).
      if ((first == "iconPath" || first == "id") &&
          std::string_view(c.why) == "an oversized string") {
        continue;
      }
      auto args = parse_json_text(c.args);
      ASSERT_TRUE(args) << c.args.substr(0, 80);
      int answers = 0;
      Answer answer;
      ASSERT_TRUE(dispatcher.dispatch(command.name, *args, [&](Answer a) {
        ++answers;
        answer = std::move(a);
      })) << command.name;
      ASSERT_EQ(answers, 1) << command.name << ": " << c.why;
      ASSERT_FALSE(answer.ok) << command.name << ": " << c.why;
      const std::string text = answer.error;
      EXPECT_TRUE(text.starts_with(prefix))
          << command.name << ": " << c.why << ": " << text.substr(0, 200);
      if (!c.error.empty()) {
        EXPECT_EQ(text, prefix + c.error) << command.name << ": " << c.why;
      }
    }
  }
  EXPECT_TRUE(fixture.calls().empty());
  EXPECT_TRUE(sys::RegistryKey::open(sys::Hive::kCurrentUser, registration.path()));
  EXPECT_TRUE(test::exists(dir / "Hostile Target\\data.bin"));
}

// JSON nested deeper than any record is refused by the reader, before any command sees it.
TEST(HostileCallers, NestingTooDeepIsRefusedWhileReading) {
  const auto parsed = parse_json_text(R"({"req":)" + nested(100000) + "}");
  ASSERT_FALSE(parsed);
  EXPECT_FALSE(parsed.error().empty());
}

}  // namespace
}  // namespace keldrin
