// Windows services as the registry describes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "system/key_paths.h"

namespace keldrin::sys {

// Start types that the boot loader (0) and the kernel during its start (1) act on: drivers that
// Windows may not start without.
inline constexpr std::uint32_t kBootStart = 0;
inline constexpr std::uint32_t kSystemStart = 1;

// The service's "Start" value; nothing when the key or a numeric value is missing.
std::optional<std::uint32_t> service_start_type(std::string_view service_name);

}  // namespace keldrin::sys
