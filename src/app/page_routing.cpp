#include "app/page_routing.h"

#include "app/build_config.h"

namespace keldrin::app {

std::string page_content_security_policy() {
  std::string policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: asset: https://asset.localhost; "
      "connect-src 'self' ipc: http://ipc.localhost ";
  policy += kMakerHost;
  return policy;
}

std::optional<PageRoute> route_page(std::string_view target) {
  const std::size_t end = target.find_first_of("?#");
  std::string_view path = target.substr(0, end);
  if (path == "/") path = "/index.html";
  // Only the exact six paths exist; comparing whole paths means no traversal can reach anything
  // else, so there is no normalisation to get wrong.
  for (const PageRoute& route : kPageRoutes) {
    if (route.path == path) return route;
  }
  return std::nullopt;
}

}  // namespace keldrin::app
