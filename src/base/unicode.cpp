/*
 * Answers Unicode property questions and maps case using sorted tables from the included file.
 * Property ranges are found by binary search, simple case maps by lower_bound on their source code
 * point, and multi-code-point lower-case maps by a linear scan. to_lower decodes the whole text to
 * code points first, because the final-sigma rule looks both backwards and forwards. fold_name
 * needs no context and maps one code point at a time, through the upper-case table and then the
 * lower-case one.
 */
#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/utf.h"

namespace keldrin {
namespace {

struct CaseMapping {
  char32_t from;
  char32_t to;
};
struct SpecialMapping {
  char32_t from;
  int count;
  char32_t to[3];
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "base/unicode_tables.inc"

// Requires ranges sorted by first and not overlapping: upper_bound finds the first range that
// starts after cp, so only the range before it can hold cp, and a cp before every range gives
// false.
template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
  auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                             [](char32_t value, const CodeRange& r) { return value < r.first; });
  return it != std::begin(table) && cp <= std::prev(it)->last;
}

bool is_cased(char32_t cp) {
  return in_ranges(kCased, cp);
}
bool is_case_ignorable(char32_t cp) {
  return in_ranges(kCaseIgnorable, cp);
}

constexpr char32_t kCapitalSigma = 0x03A3;

// Final_Sigma: preceded by a cased letter (case-ignorable ones skipped) and not followed by one.
bool is_final_sigma(const std::vector<char32_t>& cps, std::size_t i) {
  // The backward scan stops at the first code point that is not case-ignorable, and finding none
  // means no cased letter comes before. Example: in ΟΔΟΣ the Σ follows a cased Ο and ends the
  // text, so it becomes ς; a lone Σ becomes σ.
  bool before = false;
  for (std::size_t j = i; j-- > 0;) {
    if (is_case_ignorable(cps[j])) continue;
    before = is_cased(cps[j]);
    break;
  }
  if (!before) return false;
  for (std::size_t j = i + 1; j < cps.size(); ++j) {
    if (is_case_ignorable(cps[j])) continue;
    return !is_cased(cps[j]);
  }
  return true;
}

}  // namespace

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_alphabetic(char32_t cp) {
  // ASCII is answered without a table search.
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return in_ranges(kAlphabetic, cp);
}

bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return in_ranges(kNumeric, cp);
}

namespace {

char32_t simple_mapping(const CaseMapping* first, const CaseMapping* last, char32_t cp) {
  auto found = std::lower_bound(
      first, last, cp, [](const CaseMapping& m, char32_t value) { return m.from < value; });
  // Code points missing from the table map to themselves.
  return found != last && found->from == cp ? found->to : cp;
}

}  // namespace

std::string fold_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
      ++pos;
      continue;
    }
    // Upper-casing first brings characters with a shared simple upper-case together, such as ſ and
    // s, which both reach S.
    const char32_t upper = simple_mapping(std::begin(kUpperSimple), std::end(kUpperSimple),
                                          next_code_point(text, pos));
    append_utf8(out, simple_mapping(std::begin(kLowerSimple), std::end(kLowerSimple), upper));
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::vector<char32_t> cps;
  // A UTF-8 text never decodes to more code points than it has bytes, so the byte count is enough.
  cps.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) cps.push_back(next_code_point(text, pos));

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
      continue;
    }
    if (cp == kCapitalSigma) {
      append_utf8(out, is_final_sigma(cps, i) ? 0x03C2 : 0x03C3);
      continue;
    }
    // Special mappings emit up to three code points each; they are checked after sigma and before
    // the simple table.
    auto special = std::find_if(std::begin(kLowerSpecial), std::end(kLowerSpecial),
                                [cp](const SpecialMapping& m) { return m.from == cp; });
    if (special != std::end(kLowerSpecial)) {
      for (int k = 0; k < special->count; ++k) append_utf8(out, special->to[k]);
      continue;
    }
    append_utf8(out, simple_mapping(std::begin(kLowerSimple), std::end(kLowerSimple), cp));
  }
  return out;
}

}  // namespace keldrin
