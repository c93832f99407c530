// What Keldrin keeps between runs (the uninstalled programs, the monitored installations): the
// folder it lies in, the ids that name its records and the times they carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "system/os_error.h"

namespace keldrin {

// %LOCALAPPDATA%\Keldrin; nothing when the variable is not a full path (a relative one would
// put the data in Keldrin's current folder).
std::optional<std::string> keldrin_data_folder();

// The current time in UTC, ISO 8601 to the second: "2026-12-14T03:05:09Z".
std::string utc_now();

// 16 lowercase hexadecimal characters from the system's random generator.
sys::SysResult<std::string> new_record_id();

// Whether `text` has the form new_record_id() gives. An id that names a folder comes from
// outside (the page, a script), and nothing else may become part of a path: "..", a backslash,
// a drive, a device name or a different spelling of the same folder.
constexpr bool is_record_id(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace keldrin
