#include "app/page_routing.h"

namespace keldrin::app {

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
