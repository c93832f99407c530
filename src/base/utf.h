// Conversions between UTF-8 (used everywhere inside) and UTF-16 (used only at the Win32 call).
// Both directions are lossy by contract: each invalid sequence becomes U+FFFD, so a name that
// Windows stores with a lone surrogate still yields text instead of an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldrin {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

// Decodes the code point at `pos` and advances `pos`; an invalid sequence yields U+FFFD and
// advances by the longest invalid prefix (as the WHATWG decoder does).
char32_t next_code_point(std::string_view text, std::size_t& pos);

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(const char16_t* units, std::size_t count);
// The same, appended to `out` (a tree walk builds each path from its folder's and a name).
void append_utf16_as_utf8(std::string& out, const char16_t* units, std::size_t count);
inline std::string utf16_to_utf8(std::u16string_view units) {
  return utf16_to_utf8(units.data(), units.size());
}

// UTF-16 code units to UTF-8, or nothing when a surrogate is unpaired: for names that must
// reach the same object again (a lossy name could open a different key or file).
std::optional<std::string> utf16_to_utf8_strict(const char16_t* units, std::size_t count);

// UTF-8 to UTF-16; invalid sequences become U+FFFD. `Unit` is any 16-bit code unit type (the
// Win32 layer makes its wchar_t strings directly, without a second copy of a large text).
template <class Unit = char16_t>
std::basic_string<Unit> utf8_to_utf16(std::string_view text) {
  static_assert(sizeof(Unit) == 2);
  std::basic_string<Unit> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ascii = static_cast<unsigned char>(text[pos]);
    if (ascii < 0x80) {
      out.push_back(static_cast<Unit>(ascii));
      ++pos;
      continue;
    }
    const char32_t cp = next_code_point(text, pos);
    if (cp >= 0x10000) {
      out.push_back(static_cast<Unit>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<Unit>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<Unit>(cp));
    }
  }
  return out;
}

// Text of registry string data: trailing NULs dropped, and for multi-strings each remaining NUL
// becomes a line feed. `bytes` is the raw value data; an odd last byte is ignored.
std::string registry_text(const std::uint8_t* bytes, std::size_t length, bool multi_string);

}  // namespace keldrin
