#include "app/webview2_loader.h"

#include <string_view>
#include <vector>

#include "app/webview2_runtime.h"
#include "system/handles.h"
#include "system/wide.h"

namespace keldrin::app {
namespace {

constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The REG_SZ value EBWebView of the runtime's client-state key. The updater is a 32-bit program,
// so its keys live in the 32-bit view.
std::optional<std::string> read_runtime_folder(HKEY hive) {
  sys::UniqueKey key;
  if (::RegOpenKeyExW(hive, kClientStateKey, 0, KEY_READ | KEY_WOW64_32KEY, key.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The value may change between the size query and the read: grow and retry, a bounded number
  // of times. One extra unit keeps a value stored without its terminating NUL terminated.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD type = REG_NONE;
    DWORD length = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    const LSTATUS status = ::RegQueryValueExW(key.get(), L"EBWebView", nullptr, &type,
                                              reinterpret_cast<BYTE*>(buffer.data()), &length);
    if (status == ERROR_MORE_DATA) {
      buffer.resize(length / sizeof(wchar_t) + 2);
      continue;
    }
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    std::wstring_view text(buffer.data(), length / sizeof(wchar_t));
    text = text.substr(0, text.find(L'\0'));
    if (text.empty()) return std::nullopt;
    // A path that isn't valid UTF-16 couldn't be converted back to the same file name.
    return sys::from_wide_strict(text);
  }
  return std::nullopt;
}

bool file_exists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(sys::to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::optional<std::string> installed_webview2_dll() {
  return find_runtime_dll(read_runtime_folder(HKEY_LOCAL_MACHINE),
                          read_runtime_folder(HKEY_CURRENT_USER), file_exists);
}

std::optional<webview2::CreateEnvironmentFn> load_webview2_runtime() {
  const std::optional<std::string> dll = installed_webview2_dll();
  if (!dll) return std::nullopt;
  // Never freed: the runtime keeps threads and callbacks in it for the life of the process.
  HMODULE module = ::LoadLibraryW(sys::to_wide(*dll).c_str());
  if (module == nullptr) return std::nullopt;
  FARPROC export_address = ::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal");
  if (export_address == nullptr) return std::nullopt;
  return reinterpret_cast<webview2::CreateEnvironmentFn>(
      reinterpret_cast<void (*)()>(export_address));
}

HRESULT runtime_absent_result() {
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace keldrin::app
