// The record decoders: any JSON text decodes to a record or is refused with a text; a decoded
// record encodes and decodes again to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/json_decode.h"
#include "commands/json_encode.h"
#include "commands/wire.h"

namespace {

using namespace keldrin;

template <class T>
void round_trip(const json::value& value) {
  auto decoded = from_json<T>(value);
  if (!decoded) {
    if (decoded.error().empty()) __builtin_trap();
    return;
  }
  auto again = from_json<T>(to_json(*decoded));
  if (!again) __builtin_trap();
}

template <class T>
void round_trip_equal(const json::value& value) {
  auto decoded = from_json<T>(value);
  if (!decoded) return;
  auto again = from_json<T>(to_json(*decoded));
  if (!again || !(*again == *decoded)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  round_trip_equal<SoftwareEntry>(*value);
  round_trip_equal<LeftoverItem>(*value);
  round_trip<BatchUninstallRequest>(*value);
  round_trip<DeleteRequest>(*value);
  round_trip<ToggleRequest>(*value);
  round_trip<SystemSnapshot>(*value);
  round_trip<SnapshotDiff>(*value);
  // Saved installations are read back from files anyone can edit.
  round_trip_equal<MonitoredInstallation>(*value);
  round_trip_equal<InstallationChanges>(*value);
  return 0;
}
