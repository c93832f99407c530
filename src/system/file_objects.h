// What the file operations of the system layer share: full paths, handles opened only to ask
// questions, identities and final paths. For src/system alone.
#pragma once

#include <windows.h>

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "system/handles.h"
#include "system/os_error.h"

namespace keldrin::sys::detail {

// An object's identity: the serial number of its volume and its index there.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  auto operator<=>(const FileId&) const = default;
};

// `path` made absolute the way the system would (unchanged when it cannot be).
std::wstring full_path(const std::wstring& path);

// Opened without access to its data, for questions; links followed.
UniqueHandle open_for_query(const std::wstring& path);

bool file_id(const std::wstring& path, FileId& id);
FileId file_id_of(const BY_HANDLE_FILE_INFORMATION& info);

// The path the system resolves an open handle to, in extended-length form ("\\?\C:\...").
SysResult<std::wstring> final_path(HANDLE handle);

// `folder` and `name` with one backslash between them.
std::wstring join(const std::wstring& folder, std::wstring_view name);

// Length of the root of a full path: "C:\", "\\?\C:\", "\\server\share\", "\\?\UNC\server\share\";
// 0 when it has none.
std::size_t root_length(std::wstring_view path);

// The folder above `path` ("C:\a\b" -> "C:\a", "C:\a" -> "C:\"), or nothing at a root.
std::optional<std::wstring> parent_folder(const std::wstring& path);

bool is_dot_or_dotdot(std::wstring_view name);

}  // namespace keldrin::sys::detail
