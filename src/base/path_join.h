// Joining a Windows folder and a name as text.
#pragma once

#include <string>
#include <string_view>

namespace keldrin {

// `folder` and `name` with one separator between them ("C:\" + "a" is "C:\a"); just `name` when
// the folder is empty.
inline std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path += name;
}

}  // namespace keldrin
