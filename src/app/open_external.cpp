#include "app/open_external.h"

#include <windows.h>
#include <shellapi.h>

#include "system/wide.h"

namespace keldrin::app {

bool open_external(std::string_view url) {
  if (!is_external_url(url)) return false;
  // ShellExecute returns a value above 32 on success.
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      nullptr, L"open", sys::to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace keldrin::app
