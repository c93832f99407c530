// UTF-8 <-> UTF-16 at the Win32 boundary.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/utf.h"

namespace keldrin::sys {

// The reinterpret_casts below depend on this: a wchar_t buffer is read as char16_t units, one for
// one.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

inline std::wstring to_wide(std::string_view text) {
  return utf8_to_utf16<wchar_t>(text);
}

inline std::string from_wide(std::wstring_view text) {
  return utf16_to_utf8(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

}  // namespace keldrin::sys

namespace keldrin::sys {

// Unlike from_wide, this returns nothing wherever utf16_to_utf8_strict does, so a caller can tell
// a refused conversion from an empty text.
inline std::optional<std::string> from_wide_strict(std::wstring_view text) {
  return utf16_to_utf8_strict(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

}  // namespace keldrin::sys
