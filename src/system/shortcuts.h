// Shell shortcuts (.lnk files): what they start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keldrin::sys {

// The path a shortcut starts, as stored in it with environment references expanded; nothing when
// the file cannot be read, is no shortcut, or points at no file (a web address, a shell object).
std::optional<std::string> shortcut_target(std::string_view path);

}  // namespace keldrin::sys
