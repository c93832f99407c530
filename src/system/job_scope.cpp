/*
 * Tests whether a comparable program path lies below any of the given folders, using
 * is_strictly_below on each.
 */
#include "system/job_scope.h"

#include <algorithm>

#include "system/protected_paths.h"

namespace keldrin::sys {

bool lies_in_any(std::string_view program, const std::vector<std::string>& folders) {
  return std::ranges::any_of(
      folders, [&](const std::string& folder) { return is_strictly_below(program, folder); });
}

}  // namespace keldrin::sys
