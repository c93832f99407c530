#include "leftovers/keywords.h"

#include <algorithm>
#include <iterator>

#include "base/unicode.h"
#include "base/utf.h"

namespace keldrin {
namespace {

// Lower-case already. Several are implied by shorter ones; the table is kept whole all the same,
// as it is the list users and support staff read.
constexpr std::string_view kProtectedTerms[] = {
    "microsoft visual c++",
    "vc++",
    "visual c++",
    ".net framework",
    ".net core",
    ".net",
    "windows",
    "microsoft",
    "runtime",
    "directx",
    "msxml",
    "windows installer",
};

constexpr std::size_t kMinKeywordBytes = 3;

}  // namespace

bool contains_protected_term(std::string_view lowered) {
  return std::any_of(std::begin(kProtectedTerms), std::end(kProtectedTerms),
                     [&](std::string_view term) { return lowered.find(term) != lowered.npos; });
}

std::vector<std::string> search_keywords(std::string_view program_name) {
  std::vector<std::string> keywords;
  std::string piece;
  const auto finish_piece = [&] {
    if (piece.empty()) return;
    std::string keyword = to_lower(piece);
    if (keyword.size() >= kMinKeywordBytes) keywords.push_back(std::move(keyword));
    piece.clear();
  };
  for (std::size_t pos = 0; pos < program_name.size();) {
    const char32_t cp = next_code_point(program_name, pos);
    if (is_white_space(cp)) {
      finish_piece();
    } else if (is_alphabetic(cp) || is_numeric(cp)) {
      append_utf8(piece, cp);
    }
  }
  finish_piece();
  if (keywords.empty()) {
    std::string whole = to_lower(program_name);
    if (!whole.empty()) keywords.push_back(std::move(whole));
  }
  return keywords;
}

LeftoverMatcher::LeftoverMatcher(std::string_view program_name) {
  if (!contains_protected_term(to_lower(program_name))) keywords_ = search_keywords(program_name);
}

bool LeftoverMatcher::matches(std::string_view candidate) const {
  if (keywords_.empty()) return false;
  const std::string lowered = to_lower(candidate);
  const bool found = std::any_of(keywords_.begin(), keywords_.end(), [&](const std::string& k) {
    return lowered.find(k) != std::string::npos;
  });
  return found && !contains_protected_term(lowered);
}

}  // namespace keldrin
