#include <string>

#include "app/open_external.h"
#include "base/ascii.h"

namespace keldrin::app {

bool is_external_url(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lowercase(url.substr(0, colon));
  // Control characters would let an address carry more than one argument to the handler.
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  if (scheme == "http" || scheme == "https")
    return url.substr(colon).starts_with("://") && url.size() > colon + 3;
  return (scheme == "mailto" || scheme == "tel") && url.size() > colon + 1;
}

}  // namespace keldrin::app
