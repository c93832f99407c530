// The script the window host installs before the page's own (src/app/page_bridge.js, embedded
// into the executable by the build).
#pragma once

#include <string_view>

namespace keldrin::app {

extern const std::string_view kPageBridgeScript;

}  // namespace keldrin::app
