// Unicode properties needed for text rules that must not be ASCII-only.
#pragma once

#include <string>
#include <string_view>

namespace keldrin {

// The White_Space property (tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t cp);

// The Alphabetic property (letters, letter numbers, and the marks and signs that spell words).
bool is_alphabetic(char32_t cp);

// A numeric general category: decimal digits (Nd), letter numbers (Nl), other numbers (No).
bool is_numeric(char32_t cp);

// Full Unicode lower-casing of UTF-8 text: multi-character mappings (U+0130) and the
// final-sigma rule included, no locale rules. Invalid UTF-8 becomes U+FFFD.
std::string to_lower(std::string_view text);

// The form in which names that Windows compares without regard to case (registry keys, file and
// folder names) are compared here: each character upper-cased by its simple mapping, as the
// registry's and the file system's own tables do, then lower-cased by its simple mapping. Two
// names that Windows takes for one always fold to the same text ("Polıcıes", "Claſſes"); a few
// that it tells apart fold together too, which errs on the side of protecting. Invalid UTF-8
// becomes U+FFFD.
std::string fold_name(std::string_view text);

}  // namespace keldrin
