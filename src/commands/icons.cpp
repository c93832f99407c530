#include "commands/icons.h"

#include <string_view>

#include "base/base64.h"
#include "system/files.h"

namespace keldrin {

std::optional<std::string> get_icon_base64(const std::string& icon_path) {
  const std::string_view path = std::string_view(icon_path).substr(0, icon_path.find(','));
  if (path.empty()) return std::nullopt;
  if (!sys::is_file(path)) return std::nullopt;
  const auto bytes = sys::read_file(path);
  if (!bytes) return std::nullopt;
  return encode_base64(*bytes);
}

}  // namespace keldrin
