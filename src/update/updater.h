// The update component: asks the maker's host for a newer version, and installs one only after
// its installer's signature has been checked against the key this program was built with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/app_error.h"
#include "update/manifest.h"
#include "update/settings.h"

namespace keldrin::update {

inline constexpr std::uint64_t kMaxManifestLength = std::uint64_t{1} << 20;     // 1 MiB
inline constexpr std::uint64_t kMaxInstallerLength = std::uint64_t{512} << 20;  // 512 MiB

// Fetches the manifest at the settings' endpoint. The offer when its version is above the running
// one; nothing when it is equal or below. Fails with the component's error text when the settings
// cannot be used, the host cannot be reached or does not answer with a valid manifest, or the
// manifest has no entry for this target.
Result<std::optional<UpdateOffer>> check_for_update(const UpdateSettings& settings);

struct InstallStarted {
  std::string installer_path;  // the verified installer, left in the temp folder to run from
  int exit_code = 0;  // the program must now end with this code so the installer can replace it
};

// Checks the offer before any download: its version must be above the running one, its
// signature by the settings' key, and where the signature's trusted comment names a file
// ("file:NAME"), the address must offer that name. Then downloads the installer to a new file in
// the temp folder (".exe" or ".msi", as the address names it) and checks the file on disk: the
// signature, then the version the installer declares itself (version resource, or the package's
// ProductVersion), which must be the offered one. Only then hands it to the shell ("open", window
// shown, no arguments: the installer shows its own interface). A file that fails any check, or
// that the shell refuses to start, is deleted. The program is not ended here: the caller ends it
// with `exit_code`.
Result<InstallStarted> download_and_install(const UpdateSettings& settings,
                                            const UpdateOffer& offer);

// The command vantro_check_update: "v" + version + "\n" + notes (empty without notes) when an
// update is offered; nothing when none is; "检查更新失败: " + the error text when the check fails;
// an error only when the settings cannot be used at all (a malformed key, no endpoint).
Result<std::optional<std::string>> vantro_check_update_text(const UpdateSettings& settings);

}  // namespace keldrin::update
