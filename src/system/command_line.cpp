#include "system/command_line.h"

#include "base/ascii.h"

namespace keldrin::sys {

void append_quoted_argument(std::string& line, std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    line += argument;
    return;
  }
  line.push_back('"');
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i == argument.size()) {
      // Backslashes before the closing quote are doubled so the quote stays a delimiter.
      line.append(backslashes * 2, '\\');
      break;
    }
    if (argument[i] == '"') {
      line.append(backslashes * 2 + 1, '\\');
      line.push_back('"');
    } else {
      line.append(backslashes, '\\');
      line.push_back(argument[i]);
    }
  }
  line.push_back('"');
}

std::string build_command_line(std::string_view program,
                               const std::vector<std::string>& arguments) {
  // The program part is read up to the next quote with no escapes, and paths cannot hold quotes.
  std::string line = "\"";
  line += program;
  line += "\"";
  for (const std::string& argument : arguments) {
    line.push_back(' ');
    append_quoted_argument(line, argument);
  }
  return line;
}

bool is_bare_program_name(std::string_view program) {
  return !program.empty() && program.find_first_of("\\/:") == std::string_view::npos;
}

std::optional<std::string> program_of_command(std::string_view command) {
  while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
  if (command.empty()) return std::nullopt;
  std::string program;
  if (command.front() == '"') {
    const std::size_t close = command.find('"', 1);
    program = std::string(
        command.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else {
    // An unquoted path with spaces is read up to its ".exe", as the service manager and the
    // Run keys' starter read it.
    const std::string lowered = ascii_lowercase(command);
    const std::size_t exe = lowered.find(".exe");
    const std::size_t end = exe != std::string::npos ? exe + 4 : command.find(' ');
    program = std::string(command.substr(0, end));
  }
  if (starts_with_ignoring_ascii_case(program, "\\SystemRoot\\")) {
    program = "%SystemRoot%" + program.substr(11);
  } else if (program.starts_with("\\??\\")) {
    program = program.substr(4);
  }
  if (program.empty()) return std::nullopt;
  return program;
}

}  // namespace keldrin::sys
