// The update manifest: a JSON object at the update endpoint that names the newest version and,
// per target, where its installer is and how it is signed.
//
//   {"version": "1.0.3", "notes": "...", "pub_date": "2025-06-01T12:00:00Z",
//    "platforms": {"windows-x86_64": {"url": "https://...", "signature": "<Base64 .minisig>"}}}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "update/semver.h"

namespace keldrin::update {

// This program's entry in "platforms": operating system and architecture joined by "-".
inline constexpr std::string_view kTarget = "windows-x86_64";

// What the manifest offers for this program's target.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string raw_json;  // the manifest as received
  std::string url;
  std::string signature;  // Base64 of the whole .minisig file
};

// Checks the manifest's shape: "version" a semantic version, "notes" and "pub_date" texts where
// present (null counts as absent; "pub_date" in RFC 3339 form), "platforms" an object whose
// entry for kTarget is an object with the texts "url" and "signature". Other targets' entries
// are not looked at. A refusal says what is wrong, in a sentence for the user.
Expected<UpdateOffer, std::string> parse_manifest(std::string_view text);

// The manifest's offer when its version is above `current` in semantic-version precedence;
// nothing when it is equal or below.
Expected<std::optional<UpdateOffer>, std::string> offered_update(std::string_view manifest_text,
                                                                 const SemVer& current);

// "YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)", with real calendar dates ("T" may also be "t"
// or a blank, "Z" also "z", as RFC 3339 allows).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace keldrin::update
