/*
 * Parses semantic version text by splitting off build metadata after the first '+', then
 * pre-release identifiers after the first '-' of what remains, then requiring exactly three
 * dot-separated numbers. Identifiers are checked with is_identifier and is_numeric. Core numbers
 * go through number(), which refuses leading zeros and values too large for 64 bits.
 * compare_precedence orders parsed versions by major, minor and patch, then by pre-release
 * identifiers through compare_identifiers, which never converts digits to integers.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace keldrin::update {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_numeric(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), is_digit);
}

bool is_identifier(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  // Empty pieces are kept: "1..2" gives "1", "", "2" and "" gives one empty piece, so callers
  // reject them through is_identifier or number().
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    // When no dot remains, dot - start wraps to a huge count, which substr clamps, so the last
    // piece runs to the end.
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::optional<std::uint64_t> number(std::string_view text) {
  // "0" passes but "01" is refused.
  if (!is_numeric(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits beyond the uint64_t range make from_chars report an error, so such text is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Numeric identifiers have no leading zeros, so the longer one is the larger; digits of equal
// length compare as text. No overflow, however long.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  // "10" against "9": lengths 2 and 1, so 10 ranks above 9.
  if (a_numeric && b_numeric && a.size() != b.size()) return a.size() <=> b.size();
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Equal-length digits, or two alphanumeric identifiers, compare byte by byte: "alpha" < "beta".
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // Build metadata is removed first, so a '-' inside it ("1.0.0+x-y") is never read as a
  // pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (std::string_view id : split_dots(build)) {
      if (!is_identifier(id)) return std::nullopt;
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first '-' splits; later dashes stay inside identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split_dots(text.substr(dash + 1))) {
      // Leading zeros matter only for all-digit identifiers: "01" is refused, "0a" is allowed.
      if (!is_identifier(id) || (is_numeric(id) && id.size() > 1 && id[0] == '0')) {
        return std::nullopt;
      }
      version.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases: 1.0.0 > 1.0.0-alpha.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // With equal shared identifiers, the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace keldrin::update
