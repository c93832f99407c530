/*
 * Text-only helpers for a registered uninstall command. They split it into program and arguments
 * on Unicode whitespace, pull out a braced product code, and choose silent switches by keyword
 * rules tried in a fixed order. tokens does the argument split for both program forms, and
 * silent_switches calls extract_product_code for its MSI and Advanced Installer rules.
 */
#include "uninstall/command_analysis.h"

#include "base/unicode.h"
#include "base/utf.h"

namespace keldrin {
namespace {

// Maximal runs of non-whitespace, in order.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  // npos in start means no token is open.
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    // next_code_point moves pos past one whole code point, so at is that code point's first byte
    // and every cut falls on a code point boundary.
    const bool space = is_white_space(next_code_point(text, pos));
    if (space && start != std::string_view::npos) {
      out.emplace_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  // A token that runs to the end of the text has no whitespace after it to close it.
  if (start != std::string_view::npos) out.emplace_back(text.substr(start));
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

UninstallCommand parse_uninstall_command(std::string_view command) {
  UninstallCommand out;
  // A quoted program needs its closing quote; without one the command is cut at whitespace and
  // the opening quote stays part of the program.
  if (command.starts_with('"')) {
    const std::size_t close = command.find('"', 1);
    if (close != std::string_view::npos) {
      out.program = std::string(command.substr(1, close - 1));
      // Arguments are split on whitespace only, so a quoted "a b" becomes the two tokens "a and b"
      // with one quote each, which the test below leaves as they are.
      for (std::string& token : tokens(command.substr(close + 1))) {
        // "abc" becomes abc and "" an empty argument; a lone quote also becomes empty.
        if (token.front() == '"' && token.back() == '"') {
          // A lone quote has size 1, front and back both '"', so it becomes an empty argument.
          token = token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string();
        }
        out.arguments.push_back(std::move(token));
      }
      return out;
    }
  }
  std::size_t cut = command.size();
  std::size_t rest = command.size();
  for (std::size_t pos = 0; pos < command.size();) {
    const std::size_t at = pos;
    if (is_white_space(next_code_point(command, pos))) {
      cut = at;
      rest = pos;
      break;
    }
  }
  out.program = std::string(command.substr(0, cut));
  // With no whitespace, rest stays at the end and the argument list is empty.
  out.arguments = tokens(command.substr(rest));
  return out;
}

std::optional<std::string> extract_product_code(std::string_view command) {
  const std::size_t open = command.find('{');
  const std::size_t close = command.find('}');
  // "{abc" with no brace after it, or "}x{", gives nothing; "MsiExec.exe /X{12AB}" gives {12AB}.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  return std::string(command.substr(open, close - open + 1));
}

std::optional<std::vector<std::string>> silent_switches(std::string_view command,
                                                        std::string_view display_name) {
  using Switches = std::vector<std::string>;
  // Lower-cased copies are used only for matching; product codes are cut from the stored command,
  // so their case is kept.
  const std::string lower = to_lower(command);
  const std::string name = to_lower(display_name);
  // The first rule whose test holds decides, also when it decides none.
  if (contains(lower, "msiexec")) {
    const auto code = extract_product_code(command);
    if (!code) return std::nullopt;
    return Switches{"/x", *code, "/qn", "/norestart"};
  }
  // An NVIDIA or GeForce name ends the search with nothing as well. "unins000.exe" does not
  // contain "uninst", so it goes on to the Inno rule.
  if (contains(lower, "uninst") && (lower.ends_with(".exe") || contains(lower, "uninst.exe"))) {
    if (contains(name, "nvidia") || contains(name, "geforce")) return std::nullopt;
    return Switches{"/S"};
  }
  // Deliberately case-sensitive on the stored command: Inno's uninstallers are "unins000.exe".
  if (contains(name, "inno") || contains(command, "unins")) {
    return Switches{"/VERYSILENT", "/NORESTART", "/SUPPRESSMSGBOXES"};
  }
  // Matched on lower-cased text, so any casing of InstallShield counts.
  if (contains(lower, "installshield") || contains(lower, "_isuninstall"))
    return Switches{"/s", "/a"};
  if (contains(lower, "wise")) return Switches{"/s"};
  if (contains(lower, "nullsoft") || contains(lower, "nsis")) return Switches{"/S"};
  if (contains(lower, "advanced installer")) {
    const auto code = extract_product_code(command);
    if (!code) return std::nullopt;
    return Switches{"/x", *code, "/qn"};
  }
  // No rule matched: no silent switches are known.
  return std::nullopt;
}

}  // namespace keldrin
