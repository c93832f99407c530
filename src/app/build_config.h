// Settings fixed when the program is built.
#pragma once

#include <string_view>

// The maker's web site: the page may connect to it, and the update check asks it.
#ifndef KELDRIN_MAKER_HOST
#define KELDRIN_MAKER_HOST "https://www.vantro.example"
#endif

namespace keldrin::app {

inline constexpr std::string_view kMakerHost = KELDRIN_MAKER_HOST;

}  // namespace keldrin::app
