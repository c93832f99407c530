// Which names belong to a program: the search keywords taken from its display name, and the
// protected terms that veto a match (pure logic, tested natively).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keldrin {

// The lower-case keywords of a program name, in order, duplicates kept: each white-space
// separated piece reduced to its letters and digits (Alphabetic, or a numeric category),
// lower-cased in full, and kept when it is at least 3 bytes of UTF-8. When no piece qualifies,
// the whole name lower-cased is the one keyword, unless that is empty: an empty keyword would
// match every name on the machine, so an empty name has no keywords at all.
std::vector<std::string> search_keywords(std::string_view program_name);

// The match rule of one scan: the keywords are derived once, and a program whose own name holds
// a protected term matches nothing.
class LeftoverMatcher {
 public:
  explicit LeftoverMatcher(std::string_view program_name);

  // True when nothing can match (no keyword, or a protected program): the scan can stop early.
  bool matches_nothing() const { return keywords_.empty(); }

  // A candidate name matches when its lower-cased form contains a keyword and no protected term.
  // Candidates are lower-cased only, never filtered like keywords: "Zip-Tool" does not contain
  // "ziptool".
  bool matches(std::string_view candidate) const;

 private:
  std::vector<std::string> keywords_;
};

// True when the lower-cased text contains one of the protected terms (runtimes and parts of
// Windows that no program's leftover scan may offer for deletion).
bool contains_protected_term(std::string_view lowered);

}  // namespace keldrin
