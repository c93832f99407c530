// System values: environment variables, the temporary folder, random bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/os_error.h"

namespace keldrin::sys {

// Nothing when unset or not valid UTF-16.
std::optional<std::string> environment_variable(std::string_view name);

// A variable that names a folder, when its value is a fully qualified path: a relative value (a
// tampered variable) would make a walk or a move start in Keldrin's current folder.
std::optional<std::string> folder_variable(std::string_view name);

// The temporary folder as the system reports it, trailing backslash included.
SysResult<std::string> temp_directory();

// 16 bytes from the system's random generator.
SysResult<std::array<std::uint8_t, 16>> random_bytes16();

}  // namespace keldrin::sys
