/*
 * Maps system error codes to OsError values and to readable text. os_error_text has FormatMessageW
 * allocate the system message, trims its trailing line break, converts it from UTF-16 and appends
 * the code.
 */
#include "system/os_error.h"

#include <windows.h>

#include <string_view>

#include "system/wide.h"

namespace keldrin::sys {

OsError last_error() {
  return OsError{::GetLastError()};
}

std::string os_error_text(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  // FormatMessageW returns 0 for a code it has no message for. The text then names the code, for
  // example "Unknown error 12345 (os error 12345)".
  if (length != 0 && buffer != nullptr) {
    std::wstring_view text(buffer, length);
    // System messages end in ".\r\n"; only the line break goes.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
      text.remove_suffix(1);
    }
    message = from_wide(text);
  } else {
    message = "Unknown error " + std::to_string(code);
  }
  // The system allocated the buffer with LocalAlloc, so it is freed with LocalFree on both paths.
  if (buffer != nullptr) ::LocalFree(buffer);
  return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace keldrin::sys
