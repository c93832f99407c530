// What the window's web view may load, send and receive (pure logic, tested natively).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/request_limits.h"

namespace keldrin::app {

// The private origin the page is served from. No network request ever reaches it: the host
// answers every request for it from the executable.
inline constexpr std::string_view kPageOrigin = "https://0.0.0.1";
inline constexpr std::string_view kPageUrl = "https://0.0.0.1/index.html";
inline constexpr std::string_view kPageRequestFilter = "https://0.0.0.1/*";

// Whether an address lies on the page's origin.
bool is_page_address(std::string_view uri);

// The request target ("/path?query") of an address on the page's origin, for find_page_file.
std::optional<std::string_view> page_request_target(std::string_view uri);

// The header block of a page response ("Name: value" lines separated by "\n").
std::string page_response_headers(std::string_view content_type);

// Whether a web message is handed to the command bridge: sent by the page itself and of
// reasonable size.
bool accept_web_message(std::string_view source, std::size_t json_length);

}  // namespace keldrin::app
