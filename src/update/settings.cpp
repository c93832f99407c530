/*
 * Builds UpdateSettings from compile-time values and turns them into a checked UpdateConfig.
 * prepare checks the endpoint, its scheme, the public key and the current version in that order,
 * and returns the first failure as text.
 */
#include "update/settings.h"

#include "base/ascii.h"
#include "keldrin_version.h"
#include "update/build_settings.h"

namespace keldrin::update {
UpdateSettings build_settings() {
  return UpdateSettings{KELDRIN_UPDATE_ENDPOINT_VALUE, KELDRIN_UPDATE_PUBKEY_VALUE,
                        KELDRIN_UPDATE_ALLOW_HTTP_VALUE, KELDRIN_VERSION};
}

bool scheme_allowed(std::string_view url, bool allow_http) {
  return starts_with_ignoring_ascii_case(url, "https://") ||
         (allow_http && starts_with_ignoring_ascii_case(url, "http://"));
}

Expected<UpdateConfig, std::string> prepare(const UpdateSettings& settings) {
  // Checked before the key, so a build with neither reports the missing endpoint.
  if (settings.endpoint.empty()) return unexpected(std::string("未配置更新地址"));
  if (!scheme_allowed(settings.endpoint, settings.allow_http)) {
    return unexpected("更新地址必须使用 HTTPS: " + settings.endpoint);
  }
  auto key = parse_public_key_setting(settings.public_key);
  if (!key) return unexpected(std::move(key).error());
  auto version = parse_semver(settings.current_version);
  if (!version) return unexpected("当前版本号不是语义化版本: " + settings.current_version);
  return UpdateConfig{settings.endpoint, *key, settings.allow_http, std::move(*version)};
}

}  // namespace keldrin::update
