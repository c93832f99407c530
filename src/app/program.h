// The program from start to end: logging, the application context, then the window with its web
// view, or the browser mode when there is no WebView2 runtime (or KELDRIN_UI=browser).
#pragma once

#include "update/settings.h"

namespace keldrin::app {

// Runs the program and returns its exit code. The update check and install ask with
// `update_settings`: keldrin.exe passes the build's own; only test programs pass others.
int run_program(const update::UpdateSettings& update_settings);

}  // namespace keldrin::app
