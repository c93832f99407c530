// The icon service: the file an icon reference names, handed over as Base64 text so that a caller
// can show it without reading files itself. The bytes go as they are: nothing is decoded,
// converted or extracted from an executable.
#pragma once

#include <optional>
#include <string>

namespace keldrin {

// The command get_icon_base64. The reference is cut before its first comma (an icon index
// follows it) and nothing else is removed: a quoted path stays quoted and is not found. Nothing
// for an empty reference, a path that is missing, not a file, or cannot be read; an empty file
// gives the empty text.
std::optional<std::string> get_icon_base64(const std::string& icon_path);

}  // namespace keldrin
