/*
 * Turns an icon reference into Base64 text, either a file's raw bytes or one extracted icon.
 */
#include "commands/icons.h"

#include <string_view>

#include "base/base64.h"
#include "commands/icon_reference.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/icons.h"

namespace keldrin {

std::optional<std::string> get_icon_base64(const std::string& icon_path) {
  // With no comma, find gives npos and the whole reference is kept; "C:\a.ico,0" becomes
  // "C:\a.ico".
  const std::string_view path = std::string_view(icon_path).substr(0, icon_path.find(','));
  if (path.empty()) return std::nullopt;
  if (!sys::is_file(path)) return std::nullopt;
  const auto bytes = sys::read_file(path);
  if (!bytes) return std::nullopt;
  return encode_base64(*bytes);
}

std::optional<std::string> get_program_icon(const std::string& icon_path) {
  IconReference reference = split_icon_reference(icon_path);
  // Expanded after the split, so that a variable's value cannot move the index.
  reference.path = sys::expand_environment(reference.path);
  if (!is_icon_path_acceptable(reference.path)) return std::nullopt;
  // The index goes through unchanged, so a negative one is taken as a resource id, as
  // icon_reference.h describes.
  const auto file = sys::extract_icon_file(reference.path, reference.index, sys::kLargeIconSize);
  if (!file) return std::nullopt;
  return encode_base64(*file);
}

}  // namespace keldrin
