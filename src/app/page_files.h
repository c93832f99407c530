// The page files embedded in keldrin.exe (stored uncompressed as RCDATA resources).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/page_routing.h"

namespace keldrin::app {

struct PageFile {
  std::string_view path;
  std::string_view content_type;
  std::span<const std::uint8_t> bytes;  // lives as long as the module
};

// The file a request target names (see route_page), or nothing.
std::optional<PageFile> find_page_file(std::string_view target);

}  // namespace keldrin::app
