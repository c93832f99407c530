/*
 * Reads the process environment and a few system facilities: environment variables and the folders
 * they name, the temporary folder, random bytes, expansion of %variables%, and known shell
 * folders. Calls that may be absent on some systems are looked up once through find_export and
 * cached in function-local statics. When such a call is absent, an older call serves as the
 * fallback.
 */
#include "system/environment.h"

#include <windows.h>
#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <winternl.h>

#include "system/protected_paths.h"
#include "system/wide.h"

namespace keldrin::sys {
namespace {

// Both are newer than some systems we run on (and Wine lacks them): look them up at run time.
using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

template <class Fn>
Fn find_export(const wchar_t* module, const char* name) {
  // An already loaded module is reused; otherwise the module is loaded from the system folder
  // only, not from the search path.
  HMODULE handle = ::GetModuleHandleW(module);
  if (handle == nullptr) handle = ::LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (handle == nullptr) return nullptr;
  // A missing export yields a null pointer, which the callers treat as the signal to use their
  // fallback.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(handle, name)));
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(256, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // When the buffer is too small, the call returns the size needed including the terminator, so
    // the buffer grows to that size and the call is retried. A variable that changes between calls
    // may need further tries, and after four tries the result is nothing.
    if (length < value.size()) {
      value.resize(length);
      return from_wide_strict(value);
    }
    value.resize(length);
  }
  return std::nullopt;
}

std::optional<std::string> folder_variable(std::string_view name) {
  std::optional<std::string> value = environment_variable(name);
  // Only a fully qualified value is accepted as a folder, so a relative or empty value gives
  // nothing.
  if (!value || !is_fully_qualified(*value)) return std::nullopt;
  return value;
}

SysResult<std::string> temp_directory() {
  static const auto get_temp_path2 = find_export<GetTempPath2Fn>(L"kernel32.dll", "GetTempPath2W");
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length =
      get_temp_path2 ? get_temp_path2(MAX_PATH + 1, buffer) : ::GetTempPathW(MAX_PATH + 1, buffer);
  // Zero means failure, and a length above the buffer is the size the path would need; both are
  // reported as the last error.
  if (length == 0 || length > MAX_PATH + 1) return unexpected(last_error());
  return from_wide(std::wstring_view(buffer, length));
}

SysResult<std::array<std::uint8_t, 16>> random_bytes16() {
  static const auto process_prng =
      find_export<ProcessPrngFn>(L"bcryptprimitives.dll", "ProcessPrng");
  std::array<std::uint8_t, 16> bytes{};
  if (process_prng) {
    process_prng(bytes.data(), bytes.size());  // documented never to fail
    return bytes;
  }
  const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // A negative NTSTATUS is a failure and is turned into the matching Win32 error code.
  if (status < 0) return unexpected(OsError{::RtlNtStatusToDosError(status)});
  return bytes;
}

std::string expand_environment(std::string_view text) {
  const std::wstring wide = to_wide(text);
  // The first call returns the size needed including the terminator; on failure the text is
  // returned unexpanded.
  const DWORD needed = ::ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
  if (needed == 0) return std::string(text);
  std::wstring out(needed, L'\0');
  const DWORD length = ::ExpandEnvironmentStringsW(wide.c_str(), out.data(), needed);
  if (length == 0 || length > needed) return std::string(text);
  // The returned count includes the terminating null, which is cut off here.
  out.resize(length - 1);
  return from_wide(out);
}

std::optional<std::string> shell_folder(ShellFolder folder) {
  // Any value other than the first three falls through to the common Programs folder.
  const KNOWNFOLDERID& id = folder == ShellFolder::kDesktop             ? FOLDERID_Desktop
                            : folder == ShellFolder::kPublicDesktop     ? FOLDERID_PublicDesktop
                            : folder == ShellFolder::kStartMenuPrograms ? FOLDERID_Programs
                                                                        : FOLDERID_CommonPrograms;
  wchar_t* path = nullptr;
  std::optional<std::string> out;
  // KF_FLAG_DONT_VERIFY returns the path without checking that the folder exists.
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) {
    out = from_wide(path);
  }
  ::CoTaskMemFree(path);
  return out;
}

}  // namespace keldrin::sys
