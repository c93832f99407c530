/*
 * Builds the service's key path under the local-machine services key and returns its numeric
 * "Start" value, or nothing when that key cannot be opened.
 */
#include "system/services.h"

#include <string>

#include "system/registry.h"

namespace keldrin::sys {

std::optional<std::uint32_t> service_start_type(std::string_view service_name) {
  auto key = RegistryKey::open(Hive::kLocalMachine,
                               std::string(kServicesKeyPath) + "\\" + std::string(service_name));
  if (!key) return std::nullopt;
  return key->read_number("Start");
}

}  // namespace keldrin::sys
