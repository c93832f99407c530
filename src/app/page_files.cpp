/*
 * Maps a request target to its embedded page file by routing it, then finding, loading and locking
 * that route's RCDATA resource; any failed step gives nothing.
 */
#include "app/page_files.h"

#include <windows.h>

namespace keldrin::app {

std::optional<PageFile> find_page_file(std::string_view target) {
  const std::optional<PageRoute> route = route_page(target);
  if (!route) return std::nullopt;
  // A null module means the executable itself, so the returned bytes stay valid for as long as the
  // program runs.
  HRSRC info = ::FindResourceW(nullptr, MAKEINTRESOURCEW(route->resource_id), RT_RCDATA);
  if (info == nullptr) return std::nullopt;
  HGLOBAL data = ::LoadResource(nullptr, info);
  const void* bytes = data ? ::LockResource(data) : nullptr;
  if (bytes == nullptr) return std::nullopt;
  return PageFile{route->path,
                  route->content_type,
                  {static_cast<const std::uint8_t*>(bytes), ::SizeofResource(nullptr, info)}};
}

}  // namespace keldrin::app
