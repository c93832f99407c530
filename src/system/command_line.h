// Windows command lines (pure logic): building one from a program and its arguments, and
// reading the program back out of a registered one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldrin::sys {

// The program in double quotes, then each argument quoted by the C runtime's rules where needed,
// so that the child's standard argument parser gets back exactly `arguments`: an argument can
// never split, merge or inject another.
std::string build_command_line(std::string_view program, const std::vector<std::string>& arguments);

// Appends one argument as the C runtime parser reads it back.
void append_quoted_argument(std::string& line, std::string_view argument);

// True when `program` names no folder ("MsiExec.exe", not "C:\x\u.exe" or "sub\u.exe").
bool is_bare_program_name(std::string_view program);

// The program a registered command line starts (a service's image path, a Run value), as Windows
// reads it: a quoted path, an unquoted path up to its ".exe" (which may hold spaces), or the first
// word; "\SystemRoot\" becomes "%SystemRoot%\" (for the caller to expand) and a "\??\" prefix
// is dropped. Nothing for an empty text.
std::optional<std::string> program_of_command(std::string_view command);

}  // namespace keldrin::sys
