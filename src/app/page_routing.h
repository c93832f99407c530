// Which embedded page file a request target names (pure logic, shared by both front ends).
#pragma once

#include <optional>
#include <string_view>

namespace keldrin::app {

struct PageRoute {
  std::string_view path;          // one of the six page paths, e.g. "/index.html"
  std::string_view content_type;  // always sent with the file
  int resource_id;                // RCDATA resource holding the file
};

// The page files, in the order of ui/page-files.json, from which the build writes this table and
// the resource script alike.
inline constexpr PageRoute kPageRoutes[] = {
#include "page_routes.inc"
};

// The content-security policy sent with every page file, in the window and in browser mode
// alike: the page loads only its own files and talks only to its host (and the maker's site).
std::string page_content_security_policy();

// Routes a request target: a path, optionally followed by a query or fragment, which are
// ignored. "/" is the page itself. Anything else, including any path with "..", a backslash, a
// percent escape or a doubled slash, names nothing.
std::optional<PageRoute> route_page(std::string_view target);

}  // namespace keldrin::app
