/*
 * Supplies what saved records share: the data folder below LOCALAPPDATA, the current UTC time as
 * text from GetSystemTime, and random record ids.
 */
#include "commands/saved_records.h"

#include <windows.h>

#include <cstdio>
#include <span>

#include "base/hex.h"
#include "system/environment.h"

namespace keldrin {

std::optional<std::string> keldrin_data_folder() {
  std::optional<std::string> local = sys::folder_variable("LOCALAPPDATA");
  if (!local) return std::nullopt;
  return *local + "\\Keldrin";
}

std::string utc_now() {
  SYSTEMTIME t;
  ::GetSystemTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

sys::SysResult<std::string> new_record_id() {
  const auto random = sys::random_bytes16();
  if (!random) return unexpected(random.error());
  // Only the first 8 of the 16 random bytes are used, and 8 bytes make 16 hex characters.
  return encode_hex(std::span(random->data(), 8));
}

}  // namespace keldrin
