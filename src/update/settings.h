// Where the update check asks, which key signs the installers, and whether plain HTTP is allowed.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace keldrin::update {

struct UpdateSettings {
  std::string endpoint;         // address of the manifest
  std::string public_key;       // Base64 of the minisign public key file (152 characters)
  bool allow_http = false;      // plain HTTP besides HTTPS: for tests against 127.0.0.1 only
  std::string current_version;  // the running program's semantic version
};

// This build's settings: the cache variables KELDRIN_UPDATE_ENDPOINT, KELDRIN_UPDATE_PUBKEY and
// KELDRIN_UPDATE_ALLOW_HTTP (OFF unless a test build turns it on), and the project's version.
UpdateSettings build_settings();

// Settings read and checked, ready for use.
struct UpdateConfig {
  std::string endpoint;
  PublicKey key;
  bool allow_http = false;
  SemVer current_version;
};

// Refuses settings that no check could work with (no endpoint, an endpoint that is not HTTPS
// where plain HTTP is not allowed, a malformed key or version), with the reason.
Expected<UpdateConfig, std::string> prepare(const UpdateSettings& settings);

// Whether the address's scheme may be fetched: "https://", or "http://" where allowed (scheme
// letters in any case).
bool scheme_allowed(std::string_view url, bool allow_http);

}  // namespace keldrin::update
