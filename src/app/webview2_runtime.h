// Finding the installed WebView2 runtime from what the registry says (pure logic: the registry and
// the file system are read by the caller, see webview2_loader.h).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace keldrin::app {

struct RuntimeVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t patch = 0;
  friend auto operator<=>(const RuntimeVersion&, const RuntimeVersion&) = default;
};

// Older runtimes lack parts of the interface the host uses.
inline constexpr RuntimeVersion kMinimumRuntimeVersion{86, 0, 616, 0};

// "a.b.c.d", four decimal numbers that each fit 32 bits; nothing for anything else.
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text);

// The runtime DLL named by the EBWebView values read under HKLM and HKCU (nothing where a value
// is missing). Each value is the runtime's versioned folder, an absolute path whose last component
// is the version; HKLM's is preferred, and a value whose version is too old, unreadable, or whose
// DLL doesn't exist is passed over.
std::optional<std::string> find_runtime_dll(
    const std::optional<std::string>& machine_folder, const std::optional<std::string>& user_folder,
    const std::function<bool(const std::string& path)>& file_exists);

}  // namespace keldrin::app
