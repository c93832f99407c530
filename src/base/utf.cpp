/*
 * Encodes and decodes UTF-8 by hand and converts UTF-16 units to it, putting U+FFFD in place of
 * each malformed sequence or unpaired surrogate instead of failing. next_code_point does all the
 * UTF-8 validation. The UTF-16 functions share one surrogate-pairing rule, which the strict
 * variant checks before handing the text to the lossy conversion. registry_text trims raw value
 * data into code units and sends them down the same path.
 */
#include "base/utf.h"

#include <cstring>

namespace keldrin {

// Example: U+00E9 becomes 0xC0|3 and 0x80|0x29, the bytes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // pos must be below text.size().
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  unsigned char lower = 0x80, upper = 0xBF;  // bounds of the second byte
  // C0 and C1 are left out because they only start overlong two-byte forms; stray continuation
  // bytes and F5 and above take the else branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    // A second byte of at least 0x90 after F0 rules out overlong forms, and at most 0x8F after F4
    // stops at U+10FFFF.
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    ++pos;
    return kReplacementChar;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 1; k < length; ++k, ++i) {
    const unsigned char lo = k == 1 ? lower : 0x80;
    const unsigned char hi = k == 1 ? upper : 0xBF;
    if (i >= text.size() || byte(i) < lo || byte(i) > hi) {
      // The byte that failed is not consumed and starts the next decode. Example: E2 82 41 gives
      // U+FFFD, then 'A'.
      pos = i;
      return kReplacementChar;
    }
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  pos = i;
  return cp;
}

void append_utf16_as_utf8(std::string& out, const char16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = units[i];
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacementChar);
    } else {
      append_utf8(out, u);
    }
  }
}

std::string utf16_to_utf8(const char16_t* units, std::size_t count) {
  std::string out;
  // Each unit becomes at least one byte, so count is a lower bound on the output length.
  out.reserve(count);
  append_utf16_as_utf8(out, units, count);
  return out;
}

std::optional<std::string> utf16_to_utf8_strict(const char16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // This uses the same pairing rule as the conversion, so a text that passes gains no U+FFFD
    // from its surrogates.
    if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (units[i] >= 0xD800 && units[i] <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return utf16_to_utf8(units, count);
}

std::string registry_text(const std::uint8_t* bytes, std::size_t length, bool multi_string) {
  // length / 2 drops an odd last byte, and memcpy copies from data that need not be aligned for
  // char16_t.
  std::u16string units(length / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), bytes, units.size() * 2);
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (multi_string) {
    for (char16_t& u : units) {
      if (u == u'\0') u = u'\n';
    }
  }
  return utf16_to_utf8(units);
}

}  // namespace keldrin
