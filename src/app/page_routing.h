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

// The page files, in a fixed order; the same table feeds the resource script.
inline constexpr PageRoute kPageRoutes[] = {
    {"/index.html", "text/html; charset=utf-8", 201},
    {"/assets/index-CnxJRrQd.js", "text/javascript; charset=utf-8", 202},
    {"/assets/index-CNYZhAg2.css", "text/css; charset=utf-8", 203},
    {"/assets/dist-js-ra-KRnQG.js", "text/javascript; charset=utf-8", 204},
    {"/assets/dist-js-eVbjeyZe.js", "text/javascript; charset=utf-8", 205},
    {"/assets/keldrin-BnX5Hng5.png", "image/png", 206},
};

// Routes a request target: a path, optionally followed by a query or fragment, which are
// ignored. "/" is the page itself. Anything else, including any path with "..", a backslash, a
// percent escape or a doubled slash, names nothing.
std::optional<PageRoute> route_page(std::string_view target);

}  // namespace keldrin::app
