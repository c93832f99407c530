// What ties a downloaded installer to the update that offered it. The manifest is not signed, so
// its version and address prove nothing by themselves: a correctly signed installer of an older
// release, offered as a newer version, would pass the signature check alone. These rules hold
// the offer, the signature and the installer's own declaration to one version and one file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace keldrin::update {

// The offered version must be a semantic version above the running one: an install never goes
// back or stays put, whatever the caller holds on to.
Expected<void, std::string> check_offered_version(std::string_view offered, const SemVer& current);

// The name after "file:" in a trusted comment of tab-separated fields, as minisign writes it by
// default ("timestamp:1700000000\tfile:keldrin_1.0.3_x64-setup.exe\thashed"); nothing when no
// field names a file.
std::optional<std::string> signed_file_name(std::string_view trusted_comment);

// The last segment of the address's path, percent-escapes decoded: the name the file is offered
// under. Query and fragment are not part of it.
std::string url_file_name(std::string_view url);

// Where the signature's trusted comment names a file, the address must offer a file of exactly
// that name; a signature that names none says nothing about the name.
Expected<void, std::string> check_signed_file_name(const Signature& signature,
                                                   std::string_view url);

// Whether an installer's declared version is the offered one. `declared` is a semantic version,
// or the four numbers of a Windows version resource whose last one is 0 ("1.0.3.0" is 1.0.3);
// blanks around it are ignored. Build metadata is no part of a version's identity.
bool declares_version(std::string_view declared, const SemVer& offered);

// The check above as the install reports it.
Expected<void, std::string> check_declared_version(std::string_view declared,
                                                   std::string_view offered);

}  // namespace keldrin::update
