// Operating-system errors as the system layer reports them.
#pragma once

#include <cstdint>
#include <string>

#include "base/expected.h"

namespace keldrin::sys {

struct OsError {
  std::uint32_t code = 0;
  friend bool operator==(const OsError&, const OsError&) = default;
};

template <class T>
using SysResult = Expected<T, OsError>;

// Why a deleting operation failed: refused by its guards before anything changed, or the
// system's error.
struct RemoveError {
  bool refused = false;
  OsError os;  // when not refused: the first failure; what came before it is done
};
using RemoveResult = Expected<void, RemoveError>;

// Nothing is there: ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND (values fixed by the Windows
// ABI, so portable code can tell them too).
inline bool is_not_found(OsError error) {
  return error.code == 2 || error.code == 3;
}

// The calling thread's last error.
OsError last_error();

// "<system message> (os error N)", the form in which messages show operating-system errors.
std::string os_error_text(std::uint32_t code);
inline std::string os_error_text(OsError error) {
  return os_error_text(error.code);
}

}  // namespace keldrin::sys
