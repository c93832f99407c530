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

// `text` with its %VARIABLE% references expanded; unchanged when it cannot be.
std::string expand_environment(std::string_view text);

// The shell's folders where programs put their shortcuts.
enum class ShellFolder { kDesktop, kPublicDesktop, kStartMenuPrograms, kCommonStartMenuPrograms };
// Nothing when the system knows no such folder.
std::optional<std::string> shell_folder(ShellFolder folder);

// The temporary folder as the system reports it, trailing backslash included.
SysResult<std::string> temp_directory();

// 16 bytes from the system's random generator.
SysResult<std::array<std::uint8_t, 16>> random_bytes16();

}  // namespace keldrin::sys
