#include "app/webview2_loader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/webview2_runtime.h"
#include "system/files.h"
#include "system/registry.h"
#include "system/wide.h"

namespace keldrin::app {
namespace {

constexpr std::string_view kClientStateKey =
    "Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The REG_SZ value EBWebView of the runtime's client-state key. The updater is a 32-bit program,
// so its keys live in the 32-bit view.
std::optional<std::string> read_runtime_folder(sys::Hive hive) {
  auto key = sys::RegistryKey::open(hive, kClientStateKey, sys::KeyAccess::kRead,
                                    sys::RegistryView::k32Bit);
  if (!key) return std::nullopt;
  auto value = key->read("EBWebView");
  if (!value || value->type != REG_SZ) return std::nullopt;
  std::wstring text(value->data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), value->data.data(), text.size() * sizeof(wchar_t));
  // Up to the first NUL; a value stored without one is taken whole.
  text.resize(std::min(text.size(), text.find(L'\0')));
  if (text.empty()) return std::nullopt;
  // A path that isn't valid UTF-16 couldn't be converted back to the same file name.
  return sys::from_wide_strict(text);
}

}  // namespace

std::optional<std::string> installed_webview2_dll() {
  return find_runtime_dll(read_runtime_folder(sys::Hive::kLocalMachine),
                          read_runtime_folder(sys::Hive::kCurrentUser),
                          [](const std::string& path) { return sys::is_file(path); });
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
