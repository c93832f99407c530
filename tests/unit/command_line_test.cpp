// Command lines that the C runtime's argument parser reads back as the list we meant.
#include "system/command_line.h"

#include <gtest/gtest.h>

namespace keldrin::sys {
namespace {

TEST(CommandLine, QuotesOnlyWhereNeededAndEscapesQuotes) {
  const struct {
    std::vector<std::string> arguments;
    const char* line;
  } cases[] = {
      {{}, R"("C:\A B\u.exe")"},
      {{"/S"}, R"("C:\A B\u.exe" /S)"},
      {{""}, R"("C:\A B\u.exe" "")"},
      {{"a b", "c\td"}, R"("C:\A B\u.exe" "a b" "c	d")"},
      {{R"(say "hi")"}, R"("C:\A B\u.exe" "say \"hi\"")"},
      {{R"(C:\dir\)"}, R"("C:\A B\u.exe" C:\dir\)"},           // no quotes: backslashes literal
      {{R"(C:\my dir\)"}, R"("C:\A B\u.exe" "C:\my dir\\")"},  // doubled before closing quote
      {{R"(a\"b)"}, R"("C:\A B\u.exe" "a\\\"b")"},
      {{R"(x" & calc & ")"}, R"("C:\A B\u.exe" "x\" & calc & \"")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_command_line(R"(C:\A B\u.exe)", c.arguments), c.line);
  }
}

// A bare name has no directory separator and no drive colon, and is not empty. A relative path
// such as "./u.exe" or a drive-relative "C:u.exe" is not bare.
TEST(CommandLine, BareProgramNames) {
  EXPECT_TRUE(is_bare_program_name("MsiExec.exe"));
  EXPECT_TRUE(is_bare_program_name("msiexec"));
  for (const char* path : {"C:\\x\\u.exe", "sub\\u.exe", "./u.exe", "C:u.exe", ""}) {
    EXPECT_FALSE(is_bare_program_name(path)) << path;
  }
}

TEST(CommandLine, TheProgramOfARegisteredCommand) {
  const struct {
    const char* command;
    std::optional<std::string> program;
  } cases[] = {
      {R"("C:\A B\u.exe" /S)", R"(C:\A B\u.exe)"},
      {R"(  "C:\A B\u.exe)", R"(C:\A B\u.exe)"},  // an unclosed quote runs to the end
      {R"(C:\A B\u.EXE -k x.exe)", R"(C:\A B\u.EXE)"},
      {R"(C:\drivers\d.sys)", R"(C:\drivers\d.sys)"},
      {R"(C:\Some Driver\d.sys)", R"(C:\Some)"},
      {R"(\SystemRoot\System32\x.sys)", R"(%SystemRoot%\System32\x.sys)"},
      {R"(\??\C:\x\y.sys)", R"(C:\x\y.sys)"},
      {"rundll32.exe x.dll,Run", "rundll32.exe"},
      {"   ", std::nullopt},
      {R"("")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program_of_command(c.command), c.program) << c.command;
  }
}

}  // namespace
}  // namespace keldrin::sys
