// Which names belong to a program: the search keywords taken from its display name, how well a
// candidate's name matches them, which names another installed program has an equal claim to,
// and the protected terms that veto a match (pure logic, tested natively).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldrin {

// Each white-space separated piece of a name reduced to its letters and digits (Alphabetic, or a
// numeric category) and lower-cased in full, in order; empty pieces dropped.
std::vector<std::string> name_pieces(std::string_view name);

// Words that say nothing about which program a name belongs to: what kind of program it is
// ("setup", "update", "tools", "notes", "sync"), its edition or platform ("pro", "x64"), a
// maker's legal form ("inc", "gmbh", "有限公司"). `word` is lower-case.
bool is_generic_word(std::string_view word);

// A version or build number: digits only ("2026", "231" from "2.3.1"), or "v" and digits.
bool is_version_word(std::string_view word);

// The search keywords of a program name, in order, duplicates kept: the pieces of at least 3
// bytes of UTF-8 that are neither generic nor a version ("Sticky Notes 2" has "sticky"). A name
// of generic words only keeps them ("Notes 2" has "notes"). When no piece is 3 bytes long, the
// whole name lower-cased is the one keyword, unless that is empty: an empty keyword would match
// every name on the machine, so an empty name has no keywords at all.
std::vector<std::string> search_keywords(std::string_view program_name);

// A candidate's name split into lower-case words: at every character that is no letter or
// digit, and where a lower-case letter is followed by an upper-case one ("HarborMailSync" is
// harbor, mail, sync).
std::vector<std::string> candidate_words(std::string_view candidate);

enum class Confidence { kLow, kMedium, kHigh };
std::string_view confidence_text(Confidence confidence);  // "low", "medium", "high"

// How a candidate's name matched.
struct NameMatch {
  Confidence confidence = Confidence::kLow;
  // The keywords found in it, in the program's order, each once.
  std::vector<std::string> keywords;
  // Named exactly after the program: its words, versions left out, are the program's.
  bool exact = false;
};

// The match rule of one scan: the keywords are derived once, and a program whose own name holds
// a protected term matches nothing.
class LeftoverMatcher {
 public:
  explicit LeftoverMatcher(std::string_view program_name);

  // True when nothing can match (no keyword, or a protected program): the scan can stop early.
  bool matches_nothing() const { return keywords_.empty(); }

  // A candidate name matches when its lower-cased form contains a keyword and no protected term.
  // Candidates are lower-cased only, never filtered like keywords: "Zip-Tool" does not contain
  // "ziptool". High when it is named exactly after the program, medium when a keyword is one of
  // its words, low when a keyword is only part of one.
  std::optional<NameMatch> match(std::string_view candidate) const;
  bool matches(std::string_view candidate) const { return match(candidate).has_value(); }

  const std::vector<std::string>& keywords() const { return keywords_; }
  // Every piece of the name, generic ones and versions included.
  const std::vector<std::string>& pieces() const { return pieces_; }

 private:
  std::vector<std::string> keywords_;
  std::vector<std::string> pieces_;
  std::string signature_;          // the pieces that are no version, joined
  std::string keyword_signature_;  // the keywords, joined
};

// The other programs registered as installed, by name, for one scan: a candidate that one of
// them has an equal claim to is theirs, not a leftover of the scanned program.
class OtherPrograms {
 public:
  void add(std::string_view name);

  // True when `candidate` carries a keyword of another program, and every keyword of the scanned
  // program that it carries (`ours`) is also a piece of that program's name: a vendor's folder
  // that two products share, or another product that merely shares a word, is never offered.
  // A candidate named exactly after the scanned program is always its own.
  bool claim(std::string_view candidate, const NameMatch& ours) const;

 private:
  std::vector<LeftoverMatcher> programs_;
};

// True when the lower-cased text contains one of the protected terms (runtimes and parts of
// Windows that no program's leftover scan may offer for deletion).
bool contains_protected_term(std::string_view lowered);

}  // namespace keldrin
