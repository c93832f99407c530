// Building a Windows command line from a program and an argument list (pure logic).
#pragma once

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

}  // namespace keldrin::sys
