/*
 * Decides which addresses belong to the page and builds its response headers. page_request_target
 * is the only origin check: is_page_address relies on it, and accept_web_message relies on
 * is_page_address.
 */
#include "app/web_view_rules.h"

#include "app/page_routing.h"

namespace keldrin::app {

bool is_page_address(std::string_view uri) {
  return page_request_target(uri).has_value();
}

std::optional<std::string_view> page_request_target(std::string_view uri) {
  // The slash after the host is required: "https://0.0.0.1.example/" or "https://0.0.0.1@x/" is
  // another site.
  if (!uri.starts_with(kPageOrigin)) return std::nullopt;
  const std::string_view target = uri.substr(kPageOrigin.size());
  if (!target.starts_with('/')) return std::nullopt;
  return target;
}

std::string page_response_headers(std::string_view content_type) {
  std::string headers = "Content-Type: ";
  headers += content_type;
  headers += "\nContent-Security-Policy: ";
  headers += page_content_security_policy();
  return headers;
}

// A message of exactly kMaxRequestLength is still accepted.
bool accept_web_message(std::string_view source, std::size_t json_length) {
  return is_page_address(source) && json_length <= kMaxRequestLength;
}

}  // namespace keldrin::app
