#include "system/job_scope.h"

namespace keldrin::sys {

bool lies_in_any(std::string_view program, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (folder.empty() || program.size() <= folder.size() || !program.starts_with(folder)) continue;
    // A drive root ("c:\") already ends with its separator.
    if (folder.back() == '\\' || program[folder.size()] == '\\') return true;
  }
  return false;
}

}  // namespace keldrin::sys
