/*
 * Turns registry runtime folders into the runtime DLL path. find_runtime_dll tries the machine
 * folder, then the user folder, and keeps the first one whose last component parses as a four-part
 * version of at least kMinimumRuntimeVersion and whose DLL file exists. The existence check is a
 * callback, so the choice can be tested without real files.
 */
#include "app/webview2_runtime.h"

#include <array>
#include <charconv>

#include "system/protected_paths.h"

namespace keldrin::app {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

std::optional<std::string> dll_in(std::string_view folder,
                                  const std::function<bool(const std::string&)>& file_exists) {
  while (!folder.empty() && is_separator(folder.back())) folder.remove_suffix(1);
  // A relative folder would make the DLL load from wherever the search order finds it.
  if (!sys::is_fully_qualified(folder)) return std::nullopt;
  const std::size_t last = folder.find_last_of("\\/");
  const std::optional<RuntimeVersion> version = parse_runtime_version(folder.substr(last + 1));
  if (!version || *version < kMinimumRuntimeVersion) return std::nullopt;
  std::string dll(folder);
  dll += "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  if (!file_exists(dll)) return std::nullopt;
  return dll;
}

}  // namespace

std::optional<RuntimeVersion> parse_runtime_version(std::string_view text) {
  std::array<std::uint32_t, 4> parts{};
  const char* position = text.data();
  const char* const end = text.data() + text.size();
  // Exactly four dot-separated numbers: "1.2.3" fails at the missing dot, "1.2.3.4.5" on the
  // leftover text, and "1..2.3" because from_chars reads no digits.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (position == end || *position != '.') return std::nullopt;
      ++position;
    }
    // from_chars takes no sign or space, so only digits get through.
    const auto [next, error] = std::from_chars(position, end, parts[i]);
    // A part too large for uint32 also fails, with result_out_of_range.
    if (error != std::errc() || next == position) return std::nullopt;
    position = next;
  }
  if (position != end) return std::nullopt;
  return RuntimeVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<std::string> find_runtime_dll(
    const std::optional<std::string>& machine_folder, const std::optional<std::string>& user_folder,
    const std::function<bool(const std::string& path)>& file_exists) {
  for (const std::optional<std::string>* folder : {&machine_folder, &user_folder}) {
    if (!*folder) continue;
    if (std::optional<std::string> dll = dll_in(**folder, file_exists)) return dll;
  }
  return std::nullopt;
}

}  // namespace keldrin::app
