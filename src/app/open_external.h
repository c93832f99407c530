// Opening web and mail addresses outside the program.
#pragma once

#include <string_view>

namespace keldrin::app {

// True for the schemes the page may open externally: http, https, mailto, tel (case-insensitive).
bool is_external_url(std::string_view url);

// Hands an allowed address to the default handler ("open" verb). False when refused or failed.
bool open_external(std::string_view url);

}  // namespace keldrin::app
