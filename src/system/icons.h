// Icons of programs, read from their files as images.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace keldrin::sys {

// The shell's large icon size, in pixels a side.
inline constexpr int kLargeIconSize = 32;

// One icon of `path` (an executable, a DLL or an .ico file) at `size` pixels a side, as a
// complete .ico file of one 32-bit image (ico_file.h). `index` counts the file's icons from 0; a
// negative one is the resource id of the icon wanted, as in a registration's "app.dll,-101".
// The file is read as data: nothing of it runs. Nothing when the file cannot be read, is no such
// file, or has no icon there; nothing either for a size of 0 or more than 256.
std::optional<std::vector<std::uint8_t>> extract_icon_file(std::string_view path, int index,
                                                           int size);

}  // namespace keldrin::sys
