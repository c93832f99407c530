// The icon service: what an icon reference names, handed over as Base64 text so that a caller
// can show it without reading files itself. get_icon_base64 hands over the file's bytes as they
// are; get_program_icon extracts the one icon the reference names, as a small .ico file.
#pragma once

#include <optional>
#include <string>

namespace keldrin {

// The command get_icon_base64. The reference is cut before its first comma (an icon index
// follows it) and nothing else is removed: a quoted path stays quoted and is not found. Nothing
// for an empty reference, a path that is missing, not a file, or cannot be read; an empty file
// gives the empty text.
std::optional<std::string> get_icon_base64(const std::string& icon_path);

// The command get_program_icon: the icon a registration's DisplayIcon names (icon_reference.h:
// quotes, an index or resource id after the last comma, %VARIABLE% references expanded, a fully
// qualified path on a drive of this machine), at the shell's large size, as the Base64 text of
// an .ico file of one 32x32 image of 32 bits (about 5.7 KB of text). Nothing when the reference
// is refused, or the file cannot be read or has no such icon.
std::optional<std::string> get_program_icon(const std::string& icon_path);

}  // namespace keldrin
