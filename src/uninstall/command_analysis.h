// Uninstall-command analysis (pure text processing): split the registered command into program
// and arguments, recognise the installer technology, and choose its silent switches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldrin {

struct UninstallCommand {
  std::string program;                 // as written, without surrounding quotes; may be empty
  std::vector<std::string> arguments;  // may be empty
};

// Never fails; an empty program means the command is unusable. Whitespace is every character
// with the Unicode White_Space property. See the rules in the .cpp.
UninstallCommand parse_uninstall_command(std::string_view command);

// The Windows Installer product code, braces included: from the first "{" through the first
// "}" when that "}" comes after that "{".
std::optional<std::string> extract_product_code(std::string_view command);

// The switches that make this uninstaller run without questions, or nothing when none are known.
// `display_name` is the program's name; both are taken as stored.
std::optional<std::vector<std::string>> silent_switches(std::string_view command,
                                                        std::string_view display_name);

}  // namespace keldrin
