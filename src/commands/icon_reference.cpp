/*
 * Splits a DisplayIcon text into a path and an icon index, and decides whether a path is one an
 * icon may be read from.
 */
#include "commands/icon_reference.h"

#include <charconv>

#include "base/ascii.h"
#include "system/protected_paths.h"

namespace keldrin {
namespace {

std::string_view unquote(std::string_view text) {
  return trim_blanks(without_quotes(trim_blanks(text)));
}

}  // namespace

IconReference split_icon_reference(std::string_view text) {
  text = unquote(text);
  if (const std::size_t comma = text.rfind(','); comma != std::string_view::npos) {
    const std::string_view number = trim_blanks(text.substr(comma + 1));
    int index = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
    // All three tests are needed: "C:\My Apps,v2\app.exe" stops at 'v', so the whole text stays
    // the path, while "-101" parses fully to a negative index.
    if (!number.empty() && error == std::errc() && end == number.data() + number.size()) {
      return {std::string(unquote(text.substr(0, comma))), index};
    }
  }
  return {std::string(text), 0};
}

bool is_icon_path_acceptable(std::string_view path) {
  if (!sys::is_clean_path(path)) return false;
  // The long-path prefix is set aside so that the drive test below looks at the drive letter
  // behind it.
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':';
}

}  // namespace keldrin
