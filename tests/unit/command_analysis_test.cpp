// Splitting uninstall commands, finding product codes, choosing silent switches.
#include "uninstall/command_analysis.h"

#include <gtest/gtest.h>

namespace keldrin {
namespace {

using Args = std::vector<std::string>;

// Each row gives a raw uninstall command and the program and arguments parse_uninstall_command
// should return. Unquoted arguments split at every blank, even inside a path: the first row turns
// "_?=C:\Program Files\App" into two arguments. An unclosed opening quote keeps the quote and ends
// the program at the first blank. A leading blank gives an empty program, so the path becomes the
// first argument.
TEST(ParseUninstallCommand, Cases) {
  // The rows show that only the program's own quotes and wholly quoted arguments lose their
  // quotes. A quote inside or at one end of a word stays. When the program is unquoted, quoted
  // arguments stay exactly as written.
  const struct {
    const char* command;
    const char* program;
    Args arguments;
  } cases[] = {
      {R"("C:\Program Files\App\uninst.exe" /S _?=C:\Program Files\App)",
       R"(C:\Program Files\App\uninst.exe)",
       {"/S", "_?=C:\\Program", "Files\\App"}},
      {R"("C:\App\u.exe"/S)", R"(C:\App\u.exe)", {"/S"}},
      {R"("C:\App\u.exe" "abc" "")", R"(C:\App\u.exe)", {"abc", ""}},
      {R"("C:\App\u.exe" a"b "c)", R"(C:\App\u.exe)", {"a\"b", "\"c"}},  // only whole quotes go
      {R"("C:\App\u.exe" ")", R"(C:\App\u.exe)", {""}},                  // a lone quote
      {R"(C:\App\u.exe "abc")", R"(C:\App\u.exe)", {"\"abc\""}},         // unquoted: kept as is
      {R"("C:\No End\u.exe /S)", R"("C:\No)", {"End\\u.exe", "/S"}},
      {"MsiExec.exe /X{11111111-2222-3333-4444-555555555555}",
       "MsiExec.exe",
       {"/X{11111111-2222-3333-4444-555555555555}"}},
      {"C:\\App\\u.exe", "C:\\App\\u.exe", {}},
      {"C:\\App\\u.exe\t\t/a   /b  ", "C:\\App\\u.exe", {"/a", "/b"}},
      {"C:\\App\\u.exe\u3000/a\u00A0/b", "C:\\App\\u.exe", {"/a", "/b"}},  // Unicode white space
      {"C:\\App\\u\u200Bx.exe /a", "C:\\App\\u\u200Bx.exe", {"/a"}},       // U+200B is not space
      {"\"\" /S", "", {"/S"}},
      {"", "", {}},
      {"   ", "", {}},
      {" C:\\App\\u.exe", "", {"C:\\App\\u.exe"}},
  };
  for (const auto& c : cases) {
    // Both fields are checked for every row. The command text goes into each failure message so
    // the failing row can be found.
    const UninstallCommand parsed = parse_uninstall_command(c.command);
    EXPECT_EQ(parsed.program, c.program) << c.command;
    EXPECT_EQ(parsed.arguments, c.arguments) << c.command;
  }
}

// The code found is the first brace pair in the whole command, whatever switch comes before it, so
// "/I{abc}" wins over a later "/x{def}". An empty pair "{}" still counts as a code. A command with
// no closing brace yields none.
TEST(ExtractProductCode, Cases) {
  const struct {
    const char* command;
    std::optional<std::string> code;
  } cases[] = {
      {"MsiExec.exe /X{11111111-2222-3333-4444-555555555555}",
       "{11111111-2222-3333-4444-555555555555}"},
      {"MsiExec.exe /I{abc} /x{def}", "{abc}"},
      {"MsiExec.exe /X}{1}", std::nullopt},  // the first "}" comes before the first "{"
      {"MsiExec.exe /X{1", std::nullopt},
      {"MsiExec.exe /X", std::nullopt},
      {"{}", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_product_code(c.command), c.code) << c.command;
}

// The rows fix the order of the rules and how each treats letter case. Some rules compare text
// exactly, so changing one letter's case can send a command to a later rule or to none. A product
// code is passed on exactly as stored, with its original case.
TEST(SilentSwitches, Rules) {
  // Expected answer for rows where no silent switches can be chosen.
  const std::optional<Args> none;
  // Expected result shared by several rows that reach the same rule, including rows chosen by the
  // display name rather than by the command.
  const Args inno = {"/VERYSILENT", "/NORESTART", "/SUPPRESSMSGBOXES"};
  const struct {
    const char* command;
    const char* name;
    std::optional<Args> switches;
  } cases[] = {
      {"MsiExec.exe /X{11111111-2222-3333-4444-555555555555}", "App",
       Args{"/x", "{11111111-2222-3333-4444-555555555555}", "/qn", "/norestart"}},
      {"MSIEXEC /x{AbC}", "App", Args{"/x", "{AbC}", "/qn", "/norestart"}},  // code as stored
      {"MsiExec.exe /X}{1}", "App", none},
      {"MsiExec.exe /I uninst.exe", "App", none},  // rule 1 decides none, no later rule
      {"C:\\App\\Uninstall.exe", "App", Args{"/S"}},
      {"\"C:\\App\\uninst.exe\" /x", "App", Args{"/S"}},  // contains "uninst.exe"
      {"C:\\App\\uninstall.exe /x", "App", inno},         // fails rule 2, stored "unins" matches
      {"C:\\App\\Uninstall.exe /x", "App", none},         // "Unins" is not "unins"
      {"C:\\App\\unins000.exe", "App", inno},
      {"C:\\App\\UNINS000.EXE", "App", none},
      {"C:\\App\\Uninstall.exe", "NVIDIA GeForce Experience", none},
      {"C:\\App\\Uninstall.exe", "Driver geforce", none},
      {"C:\\App\\unins000.exe", "GeForce Tools", inno},  // rule 2 does not hold, so rule 3 does
      {"C:\\App\\setup.exe /remove", "Inno Thing", inno},
      {"C:\\App\\setup.exe -runfromtemp -l0x0409 _IsUninstall", "App", Args{"/s", "/a"}},
      {"C:\\App\\setup.exe _isuninstall", "App", inno},  // stored "unins" reaches rule 3 first
      {"C:\\Program Files\\InstallShield\\setup.exe", "App", Args{"/s", "/a"}},
      {"C:\\App\\otherwise.exe", "App", Args{"/s"}},  // bare "wise" anywhere
      {"C:\\App\\NSIS\\remove.exe", "App", Args{"/S"}},
      {"\"C:\\Advanced Installer\\x.exe\" /x {ABC}", "App", Args{"/x", "{ABC}", "/qn"}},
      {"\"C:\\Advanced Installer\\x.exe\"", "App", none},
      {"C:\\App\\remove.exe", "App", none},
      {"C:\\APP\\UNINSTALL.EXE", "App", Args{"/S"}},  // rule 2 ignores case
  };
  // The command and display name are streamed into each failure so the failing row can be
  // identified.
  for (const auto& c : cases) {
    EXPECT_EQ(silent_switches(c.command, c.name), c.switches) << c.command << " / " << c.name;
  }
}

}  // namespace
}  // namespace keldrin
