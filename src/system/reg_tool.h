// The system's registry tool (reg.exe from the system folder), for backups a user can import.
#pragma once

#include <cstdint>
#include <string_view>

#include "system/os_error.h"

namespace keldrin::sys {

// `reg export <key name> <file> /y`: the key with its subtree in the registry editor's format,
// overwriting `file`. The key is named as reg names it ("HKEY_LOCAL_MACHINE\...", "HKCU\...").
// The answer is reg's exit code (0: written); an error means reg could not be run at all.
SysResult<std::uint32_t> reg_export(std::string_view key_name, std::string_view file);

// `reg import <file>`: writes the keys and values of a .reg file back.
SysResult<std::uint32_t> reg_import(std::string_view file);

}  // namespace keldrin::sys
