// The leftover scan's keyword derivation and match rule on any program name and candidate: the
// keywords follow their rules, and a match is what the rule says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "leftovers/keywords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the program's name, the rest a candidate's.
  const std::size_t newline = text.find('\n');
  const std::string_view name = text.substr(0, newline);
  const std::string_view candidate =
      newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  const auto keywords = keldrin::search_keywords(name);
  for (const std::string& keyword : keywords) {
    // Never empty: an empty keyword would match every name on the machine.
    if (keyword.empty()) __builtin_trap();
  }
  const keldrin::LeftoverMatcher matcher(name);
  const bool matched = matcher.matches(candidate);
  if (matched) {
    const std::string lowered = keldrin::to_lower(candidate);
    bool contains = false;
    for (const std::string& keyword : keywords)
      contains = contains || lowered.find(keyword) != std::string::npos;
    if (!contains || keldrin::contains_protected_term(lowered)) __builtin_trap();
  }
  return 0;
}
