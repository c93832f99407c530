// UTF conversions and the Unicode rules that text matching depends on.
#include <gtest/gtest.h>

#include "base/unicode.h"
#include "base/utf.h"

namespace keldrin {
namespace {

TEST(Utf, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"abc", "abc"},
      {u"克德林", "克德林"},
      {u"\U0001F4E6", "\xF0\x9F\x93\xA6"},
      {std::u16string{u'a', char16_t(0xD800), u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
  const std::u16string lone{u'a', char16_t(0xD800)};
  EXPECT_FALSE(utf16_to_utf8_strict(lone.data(), lone.size()));
  EXPECT_EQ(*utf16_to_utf8_strict(u"\U0001F4E6", 2), "\xF0\x9F\x93\xA6");
}

TEST(Utf, Utf8ToUtf16RoundTripsAndReplacesInvalidBytes) {
  EXPECT_EQ(utf8_to_utf16("克德林 \xF0\x9F\x93\xA6"), u"克德林 \U0001F4E6");
  EXPECT_EQ(utf8_to_utf16("a\xFF"
                          "b"),
            u"a\uFFFDb");
  EXPECT_EQ(utf8_to_utf16("\xE4\xB8"), u"\uFFFD");                  // truncated sequence
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

TEST(Utf, RegistryText) {
  const auto bytes = [](std::u16string s) {
    std::vector<std::uint8_t> b;
    for (char16_t u : s) {
      b.push_back(static_cast<std::uint8_t>(u & 0xFF));
      b.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return b;
  };
  const struct {
    std::u16string data;
    bool multi;
    std::string text;
  } cases[] = {
      {std::u16string(u"1.0\0\0", 5), false, "1.0"},
      {std::u16string(u"a\0b\0\0", 5), true, "a\nb"},
      {std::u16string(u"a\0b", 3), false, std::string("a\0b", 3)},  // only multi-strings split
      {std::u16string(u"%ProgramFiles%\\x\0", 17), false, "%ProgramFiles%\\x"},
      {std::u16string(u"\0", 1), false, ""},
      {std::u16string{char16_t(0xD800), u'\0'}, false, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto b = bytes(c.data);
    EXPECT_EQ(registry_text(b.data(), b.size(), c.multi), c.text);
  }
  const std::uint8_t odd[] = {'a', 0, 'b'};
  EXPECT_EQ(registry_text(odd, 3, false), "a");
}

TEST(Unicode, WhiteSpace) {
  for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                      0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {0x08, 0x1C, 0x200B, 0xFEFF, 0x180E, 0x61}) {
    EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(Unicode, LettersAndNumbers) {
  const struct {
    char32_t cp;
    bool alphabetic;
    bool numeric;
  } cases[] = {
      {U'a', true, false},     {U'Z', true, false},  {U'0', false, true},   {U'_', false, false},
      {U'-', false, false},    {U' ', false, false}, {0x00AA, true, false},  // ª: a letter (Lo)
      {0x00B2, false, true},                                                 // ²: No
      {0x00BD, false, true},                                                 // ½: No
      {0x0660, false, true},    // Arabic-Indic zero: Nd
      {0x216B, true, true},     // Ⅻ: Nl, and Alphabetic
      {0x3007, true, true},     // 〇: Nl
      {0x0301, false, false},   // combining acute: a mark, not Alphabetic
      {0x0345, true, false},    // combining ypogegrammeni: Other_Alphabetic
      {0x514B, true, false},    // 克
      {0xFF10, false, true},    // full-width zero
      {0x1D7CE, false, true},   // mathematical bold zero, beyond the BMP
      {0x20000, true, false},   // CJK Extension B
      {0x1F600, false, false},  // an emoji
      {0x3000, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic) << std::hex << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_numeric(c.cp), c.numeric) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(Unicode, FullLowerCasing) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"USB DRIVER", "usb driver"},
      {"ÀÉÎ Straße", "àéî straße"},
      {"ＤＲＩＶＥＲ", "ｄｒｉｖｅｒ"},  // full-width letters
      {"\xC4\xB0", "i\xCC\x87"},         // İ becomes two code points
      {"ΟΔΟΣ ΣΑΣ", "οδος σας"},          // final sigma
      {"Σ", "σ"},                        // alone: not final
      {"ΑΣ.", "ας."},
      {"Ⅻ", "ⅻ"},
      {"克德林", "克德林"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

// Names fold together whenever Windows' upper-case table makes them one name.
TEST(Unicode, NamesFoldAsWindowsComparesThem) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Policies", "POLICIES", true},
      {"Pol\u0131c\u0131es", "Policies", true},  // dotless ı is upper-cased to I
      {"Cla\u017F\u017Fes", "Classes", true},    // long ſ is upper-cased to S
      {"\u00C0PPS", "\u00E0pps", true},
      {"\u03A3\u03A3", "\u03C3\u03C2", true},  // every sigma is one letter to Windows
      {"\uFF21", "\uFF41", true},              // full-width A and a
      {"Stra\u00DFe", "STRASSE", false},       // no multi-letter mappings
      {"\u5B89\u88C5", "\u5B89\u88C5", true},
      {"acme", "acne", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold_name(c.a) == fold_name(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(fold_name("C:\\Program Files\\Acme"), "c:\\program files\\acme");
}

}  // namespace
}  // namespace keldrin
