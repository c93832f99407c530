// The uninstall-command analysis on any text: parsing never fails, and the switches it chooses
// are what the rules allow.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "uninstall/command_analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the command, the rest the program's display name.
  const std::size_t newline = text.find('\n');
  const std::string_view command = text.substr(0, newline);
  const std::string_view name = newline == std::string_view::npos ? "" : text.substr(newline + 1);
  const keldrin::UninstallCommand parsed = keldrin::parse_uninstall_command(command);
  if (parsed.program.size() > command.size()) __builtin_trap();
  if (auto code = keldrin::extract_product_code(command)) {
    if (code->size() < 2 || code->front() != '{' || code->back() != '}') __builtin_trap();
  }
  if (auto switches = keldrin::silent_switches(command, name); switches && switches->empty()) {
    __builtin_trap();
  }
  return 0;
}
