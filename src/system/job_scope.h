// Which processes of an uninstaller's job its caller waits for (pure logic).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keldrin::sys {

// True when `program` (a comparable path, see comparable_path) lies in one of `folders`
// (comparable paths too), directly or in a folder below it. A folder is never a prefix of a
// sibling's name: "c:\app" holds "c:\app\u.exe", not "c:\app2\u.exe".
bool lies_in_any(std::string_view program, const std::vector<std::string>& folders);

}  // namespace keldrin::sys
