// What the update tests serve and check: manifests, the build's signed fixture installer and the
// key it was signed with, and the log the installer writes when it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldrin::test {

// A manifest offering `version` with one entry for this program's target.
std::string update_manifest(std::string_view version,
                            std::optional<std::string> notes = std::nullopt,
                            std::string_view url = "https://h.example/k.exe",
                            std::string_view signature = "c2ln");

// A file the build made beside the test executable (the fixture installer, update-test\...).
std::string build_file(std::string_view name);

// The fixture installer and its signature (Base64 of the .minisig file), and the public key that
// checks it (Base64 of the key file), as update settings and manifests carry them.
std::string fixture_installer();
std::string fixture_installer_signature();
std::string fixture_update_key();

// The fixture installer as the maker publishes a release: a copy that declares `version` in its
// version resource (KELDRIN_FIXTURE_NEXT_VERSION or KELDRIN_FIXTURE_OLD_VERSION), its file name
// "keldrin_<version>_x64-setup.exe", and its signature, whose trusted comment names that file.
std::string fixture_release_name(std::string_view version);
std::string fixture_release(std::string_view version);
std::string fixture_release_signature(std::string_view version);

// The finished lines of the fixture installer's log, once it holds one (or after a minute).
std::vector<std::string> wait_for_installs(const std::string& log);

}  // namespace keldrin::test
