// Finding and loading the installed WebView2 runtime (there is no loader DLL to do it).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "app/webview2.h"

namespace keldrin::app {

// The installed runtime's DLL, from the registry entries of its stable channel, or nothing.
std::optional<std::string> installed_webview2_dll();

// Loads the installed runtime (it stays loaded) and returns its environment factory; nothing when
// no usable runtime is installed.
std::optional<webview2::CreateEnvironmentFn> load_webview2_runtime();

// What "no runtime" is reported as: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
HRESULT runtime_absent_result();

}  // namespace keldrin::app
