/*
 * Decides which names belong to a program. A program name is cut into white-space pieces, and the
 * pieces that are long enough, not generic and not versions become its keywords. LeftoverMatcher
 * derives these once, along with two joined signatures that spot a name made exactly after the
 * program. match lower-cases a candidate, collects the keywords it contains, drops it on any
 * protected term and grades it. OtherPrograms keeps one matcher per other installed program, so
 * that claim can hand a shared candidate to them.
 */
#include "leftovers/keywords.h"

#include <algorithm>
#include <iterator>

#include "base/ascii.h"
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

// Words that many programs' names share, sorted for the lookup. A program called "Lumen Notes
// version 2.3.1" otherwise claimed "Simple Sticky Notes" and every "version" cache; "Orbit Sync"
// claimed another program's "HarborMailSync" service.
constexpr std::string_view kGenericWords[] = {
    "64bit",        "add",        "addin",        "addon",     "addons",       "ag",
    "agent",        "alpha",      "amd64",        "and",       "app",          "application",
    "applications", "apps",       "arm64",        "assistant", "basic",        "beta",
    "bit",          "build",      "business",     "bv",        "center",       "centre",
    "client",       "cloud",      "co",           "common",    "community",    "company",
    "component",    "components", "connect",      "converter", "core",         "corp",
    "corporation",  "data",       "demo",         "desktop",   "driver",       "drivers",
    "edition",      "editor",     "engine",       "english",   "enterprise",   "extension",
    "extensions",   "file",       "files",        "for",       "free",         "freeware",
    "gmbh",         "helper",     "home",         "hub",       "inc",          "install",
    "installer",    "kit",        "language",     "launcher",  "library",      "limited",
    "lite",         "llc",        "ltd",          "manager",   "monitor",      "note",
    "notes",        "online",     "pack",         "package",   "personal",     "player",
    "plc",          "plugin",     "plugins",      "plus",      "portable",     "premium",
    "preview",      "pro",        "professional", "program",   "programs",     "pty",
    "release",      "sdk",        "server",       "service",   "services",     "setup",
    "shared",       "software",   "srl",          "standard",  "studio",       "suite",
    "support",      "sync",       "system",       "the",       "tool",         "toolbox",
    "toolkit",      "tools",      "trial",        "ultimate",  "uninstall",    "uninstaller",
    "update",       "updater",    "updates",      "utilities", "utility",      "ver",
    "version",      "viewer",     "win",          "win32",     "win64",        "with",
    "x64",          "x86",        "专业版",       "中文",      "中文版",       "免费版",
    "公司",         "助手",       "卸载",         "安装",      "客户端",       "工具",
    "有限公司",     "版本",       "程序",         "简体中文",  "股份有限公司", "软件",
};
// The binary_search in is_generic_word needs this order, so an entry added out of place stops the
// build; the order is by bytes, which puts the UTF-8 entries after the ASCII ones.
static_assert(std::is_sorted(std::begin(kGenericWords), std::end(kGenericWords)));

// Counted in bytes: a two-letter ASCII piece is too short, while a single CJK character, three
// bytes in UTF-8, is long enough.
constexpr std::size_t kMinKeywordBytes = 3;

bool is_ascii_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_ascii_lower(char c) {
  return c >= 'a' && c <= 'z';
}

// The pieces that are no version, joined: what a name "is", whatever its spacing.
std::string signature_of(const std::vector<std::string>& pieces) {
  // For "Zip-Tool 2" the pieces are ziptool and 2, so the signature is ziptool, the same as for
  // "Zip Tool".
  std::string out;
  for (const std::string& piece : pieces) {
    if (!is_version_word(piece)) out += piece;
  }
  return out;
}

template <class Range>
bool contains(const Range& range, std::string_view value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

}  // namespace

// This is a plain substring search over lower-case terms, so the text must already be lower-cased,
// and a term inside a longer word still vetoes: mywindowsapp contains windows.
bool contains_protected_term(std::string_view lowered) {
  return std::any_of(std::begin(kProtectedTerms), std::end(kProtectedTerms),
                     [&](std::string_view term) { return lowered.find(term) != lowered.npos; });
}

bool is_generic_word(std::string_view word) {
  return std::binary_search(std::begin(kGenericWords), std::end(kGenericWords), word);
}

bool is_version_word(std::string_view word) {
  // One leading v is dropped only when more follows, so v2 and 2026 are versions while a lone v
  // and the empty word are not.
  if (word.size() > 1 && word.front() == 'v') word.remove_prefix(1);
  return !word.empty() && std::all_of(word.begin(), word.end(), is_ascii_digit);
}

std::vector<std::string> name_pieces(std::string_view name) {
  std::vector<std::string> pieces;
  std::string piece;
  const auto finish_piece = [&] {
    if (!piece.empty()) pieces.push_back(to_lower(piece));
    piece.clear();
  };
  // next_code_point moves pos past each code point, and the loop has no other step. Only white
  // space ends a piece; other characters are left out without splitting, so 2.3.1 becomes 231 and
  // Zip-Tool becomes ziptool.
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t cp = next_code_point(name, pos);
    if (is_white_space(cp)) {
      finish_piece();
    } else if (is_alphabetic(cp) || is_numeric(cp)) {
      append_utf8(piece, cp);
    }
  }
  finish_piece();
  return pieces;
}

std::vector<std::string> search_keywords(std::string_view program_name) {
  const std::vector<std::string> pieces = name_pieces(program_name);
  std::vector<std::string> keywords;
  // "Sticky Notes 2" keeps only sticky here, because notes is generic and 2 is both short and a
  // version.
  for (const std::string& piece : pieces) {
    if (piece.size() >= kMinKeywordBytes && !is_generic_word(piece) && !is_version_word(piece)) {
      keywords.push_back(piece);
    }
  }
  if (!keywords.empty()) return keywords;
  // A name of generic words only ("Notes 2"): they are all there is to go by.
  for (const std::string& piece : pieces) {
    if (piece.size() >= kMinKeywordBytes && !is_version_word(piece)) keywords.push_back(piece);
  }
  if (!keywords.empty()) return keywords;
  // This is the last resort for names like "QQ", whose only piece is two bytes. The whole name,
  // lower-cased with its spaces and punctuation kept, becomes the one keyword.
  std::string whole = to_lower(program_name);
  if (!whole.empty()) keywords.push_back(std::move(whole));
  return keywords;
}

std::vector<std::string> candidate_words(std::string_view candidate) {
  std::vector<std::string> words;
  std::string word;
  const auto finish_word = [&] {
    if (!word.empty()) words.push_back(to_lower(word));
    word.clear();
  };
  for (std::size_t pos = 0; pos < candidate.size();) {
    const char32_t cp = next_code_point(candidate, pos);
    if (!is_alphabetic(cp) && !is_numeric(cp)) {
      finish_word();
      continue;
    }
    // The word keeps its original case until finish_word, so the previous character's case can
    // still be compared. Only ASCII characters start a new word here, and an upper-case run
    // followed by lower case stays joined: ABCTool gives abctool.
    if (!word.empty() && cp < 0x80) {
      const char previous = word.back();
      const char c = static_cast<char>(cp);
      // "MailSync", "Office2016": a new word where the case turns up or digits begin or end.
      if ((is_ascii_lower(previous) && is_ascii_upper(c)) ||
          (is_ascii_digit(previous) != is_ascii_digit(c))) {
        finish_word();
      }
    }
    append_utf8(word, cp);
  }
  finish_word();
  return words;
}

std::string_view confidence_text(Confidence confidence) {
  switch (confidence) {
    case Confidence::kHigh:
      return "high";
    case Confidence::kMedium:
      return "medium";
    case Confidence::kLow:
      break;
  }
  return "low";
}

LeftoverMatcher::LeftoverMatcher(std::string_view program_name)
    : pieces_(name_pieces(program_name)) {
  // A protected program keeps its pieces but gets no keywords, so matches_nothing holds and match
  // returns nothing for every candidate.
  if (contains_protected_term(to_lower(program_name))) return;
  keywords_ = search_keywords(program_name);
  signature_ = signature_of(pieces_);
  // For "Zip Tool Pro 2" the only keyword is zip, so keyword_signature_ is zip while signature_ is
  // ziptoolpro; a folder named "Zip" then matches exactly through the first.
  for (const std::string& keyword : keywords_) keyword_signature_ += keyword;
}

std::optional<NameMatch> LeftoverMatcher::match(std::string_view candidate) const {
  if (keywords_.empty()) return std::nullopt;
  const std::string lowered = to_lower(candidate);
  NameMatch found;
  for (const std::string& keyword : keywords_) {
    // Each keyword is tested against the whole lower-cased text, and a keyword listed twice in
    // keywords_ is recorded once.
    if (lowered.find(keyword) != std::string::npos && !contains(found.keywords, keyword)) {
      found.keywords.push_back(keyword);
    }
  }
  if (found.keywords.empty() || contains_protected_term(lowered)) return std::nullopt;

  const std::string signature = signature_of(name_pieces(candidate));
  // An empty signature, as for a name made only of punctuation, is never exact.
  found.exact = !signature.empty() && (signature == signature_ || signature == keyword_signature_);
  if (found.exact) {
    found.confidence = Confidence::kHigh;
    return found;
  }
  // A keyword that is a word of the candidate, split at separators ("ZipTool Data") or also at
  // case and digit changes ("HarborMailSync").
  const std::vector<std::string> pieces = name_pieces(candidate);
  // Both splits are tried because they disagree. For program "Harbor Mail", HarborMailSync is one
  // piece but has the words harbor, mail and sync, so it is medium, while Harborview holds harbor
  // only inside a word and is low. For program "ZipTool", "ZipTool Data" has the piece ziptool,
  // though its words are zip, tool and data.
  const std::vector<std::string> words = candidate_words(candidate);
  const bool whole_word =
      std::any_of(found.keywords.begin(), found.keywords.end(), [&](const std::string& keyword) {
        return contains(words, keyword) || contains(pieces, keyword);
      });
  found.confidence = whole_word ? Confidence::kMedium : Confidence::kLow;
  return found;
}

void OtherPrograms::add(std::string_view name) {
  // Each name gets a full matcher, so a protected program added here claims nothing.
  programs_.emplace_back(name);
}

bool OtherPrograms::claim(std::string_view candidate, const NameMatch& ours) const {
  if (ours.exact) return false;
  return std::any_of(programs_.begin(), programs_.end(), [&](const LeftoverMatcher& other) {
    // Suppose "Harbor Mail" is scanned while "Harbor Mail Sync" is also installed. The candidate
    // HarborMailSync matches the other program, and our keywords harbor and mail are both among
    // its pieces, so the candidate is claimed and not offered.
    if (!other.matches(candidate)) return false;
    return std::all_of(ours.keywords.begin(), ours.keywords.end(), [&](const std::string& k) {
      return contains(other.pieces(), k) || contains(other.keywords(), k);
    });
  });
}

}  // namespace keldrin
