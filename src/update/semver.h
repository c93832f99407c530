// Semantic versions (semver.org 2.0.0): parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldrin::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after '-'
  std::string build;                     // after '+'; no part of precedence
};

// Nothing for text that is not a version in the standard's grammar: exactly three numbers, no
// leading zeros in numbers or numeric pre-release identifiers, no empty identifiers, only
// [0-9A-Za-z-] in identifiers, no prefix such as "v", no blanks. Numbers beyond 64 bits are
// refused too.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence as the standard orders it: major, minor, patch numerically; a pre-release below its
// release; pre-release identifiers left to right, numeric ones numerically and below
// alphanumeric ones, which compare in ASCII order; more identifiers above fewer when the shared
// ones are equal. Build metadata is ignored, so "1.0.0+a" and "1.0.0+b" are equivalent.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace keldrin::update
