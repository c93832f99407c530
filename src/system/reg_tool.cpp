#include "system/reg_tool.h"

#include <string>
#include <vector>

#include "system/process.h"

namespace keldrin::sys {
namespace {

SysResult<std::uint32_t> run_reg(const std::vector<std::string>& arguments) {
  auto reg = system_program("reg.exe");
  if (!reg) return unexpected(reg.error());
  // Its output (a success line, or the reason of a failure in the console's code page) is read
  // to its end so that reg never blocks on a full pipe, and dropped.
  auto run = run_capture(*reg, arguments);
  if (!run) return unexpected(run.error());
  return run->exit_code;
}

}  // namespace

SysResult<std::uint32_t> reg_export(std::string_view key_name, std::string_view file) {
  return run_reg({"export", std::string(key_name), std::string(file), "/y"});
}

SysResult<std::uint32_t> reg_import(std::string_view file) {
  return run_reg({"import", std::string(file)});
}

}  // namespace keldrin::sys
