#include "system/files.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>
#include <optional>
#include <set>
#include <utility>

#include "system/environment.h"
#include "system/handles.h"
#include "system/protected_paths.h"
#include "system/wide.h"

namespace keldrin::sys {
namespace {

// Plain paths stop working near MAX_PATH (folders at 248 units).
constexpr std::size_t kPlainPathLimit = 240;

bool is_link(DWORD attributes, DWORD reparse_tag) {
  // Wine reports its symbolic links with the reparse attribute but no tag; a reparse point whose
  // tag is unknown is treated as a link too, so it is never entered by mistake.
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag));
}

std::uint64_t file_length(DWORD high, DWORD low) {
  return (std::uint64_t{high} << 32) | low;
}

bool is_dot_or_dotdot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

std::wstring full_path(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring out(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  out.resize(length);
  return out;
}

UniqueHandle open_for_query(const std::wstring& path) {
  return UniqueHandle(::CreateFileW(long_path(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

struct FileId {
  DWORD volume;
  DWORD high;
  DWORD low;
  auto operator<=>(const FileId&) const = default;
};

bool file_id(const std::wstring& path, FileId& id) {
  UniqueHandle handle = open_for_query(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

SysResult<std::wstring> final_path(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return unexpected(last_error());
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length + 1);
  }
  return unexpected(OsError{ERROR_INSUFFICIENT_BUFFER});
}

struct Resolved {
  std::string canonical;
  bool is_directory = false;
};

// What an entry leads to, links followed: its final path and whether it is a folder.
std::optional<Resolved> resolve(const std::wstring& path) {
  UniqueHandle handle = open_for_query(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  auto final = final_path(handle.get());
  if (!final) return std::nullopt;
  return Resolved{from_wide(*final), (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

std::wstring join(const std::wstring& folder, const wchar_t* name) {
  std::wstring out = folder;
  if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out.push_back(L'\\');
  out += name;
  return out;
}

std::string known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) {
    out = from_wide(path);
  }
  ::CoTaskMemFree(path);
  return out;
}

std::string comparable_full_path(const std::string& path) {
  return comparable_path(from_wide(full_path(to_wide(path))));
}

// Length of the root of a full path: "C:\", "\\?\C:\", "\\server\share\", "\\?\UNC\server\share\".
std::size_t root_length(std::wstring_view path) {
  std::size_t start = 0;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    start = 8;
  } else if (path.starts_with(L"\\\\?\\")) {
    path.remove_prefix(4);
    return path.size() >= 3 && path[1] == L':' ? 4 + 3 : 0;
  } else if (path.starts_with(L"\\\\")) {
    start = 2;
  } else {
    return path.size() >= 3 && path[1] == L':' ? 3 : 0;
  }
  // Server and share.
  const std::size_t server_end = path.find(L'\\', start);
  if (server_end == std::wstring_view::npos) return 0;
  const std::size_t share_end = path.find(L'\\', server_end + 1);
  return share_end == std::wstring_view::npos ? 0 : share_end + 1;
}

// The folder above `path` ("C:\a\b" -> "C:\a", "C:\a" -> "C:\"), or nothing at a root.
std::optional<std::wstring> parent_folder(const std::wstring& path) {
  const std::size_t root = root_length(path);
  std::size_t end = path.size();
  while (end > root && path[end - 1] == L'\\') --end;
  if (root == 0 || end <= root) return std::nullopt;
  const std::size_t slash = path.find_last_of(L'\\', end - 1);
  if (slash == std::wstring::npos || slash + 1 <= root) return path.substr(0, root);
  return path.substr(0, slash);
}

// What the guard compares against, gathered once: the folders do not move while we run.
struct Protection {
  CriticalFolders text;
  std::set<FileId> exact_ids;  // the listed folders and every folder above each of them
  std::optional<FileId> windows_id;
  std::optional<FileId> windows_temp_id;
};

Protection gather_protection() {
  static const KNOWNFOLDERID* const kKnown[] = {
      &FOLDERID_Windows,
      &FOLDERID_System,
      &FOLDERID_SystemX86,
      &FOLDERID_ProgramFiles,
      &FOLDERID_ProgramFilesX86,
      &FOLDERID_ProgramFilesX64,
      &FOLDERID_ProgramFilesCommon,
      &FOLDERID_ProgramFilesCommonX86,
      &FOLDERID_ProgramFilesCommonX64,
      &FOLDERID_ProgramData,
      &FOLDERID_UserProfiles,
      &FOLDERID_Profile,
      &FOLDERID_Public,
      &FOLDERID_PublicDesktop,
      &FOLDERID_PublicDocuments,
      &FOLDERID_RoamingAppData,
      &FOLDERID_LocalAppData,
      &FOLDERID_LocalAppDataLow,
      &FOLDERID_UserProgramFiles,
      &FOLDERID_Desktop,
      &FOLDERID_Documents,
      &FOLDERID_Downloads,
      &FOLDERID_Music,
      &FOLDERID_Pictures,
      &FOLDERID_Videos,
      &FOLDERID_Favorites,
      &FOLDERID_Links,
      &FOLDERID_SavedGames,
      &FOLDERID_SavedSearches,
      &FOLDERID_Contacts,
      &FOLDERID_StartMenu,
      &FOLDERID_Programs,
      &FOLDERID_Startup,
      &FOLDERID_CommonStartMenu,
      &FOLDERID_CommonPrograms,
      &FOLDERID_CommonStartup,
      &FOLDERID_Templates,
      &FOLDERID_Fonts,
  };
  std::vector<std::string> folders;
  for (const KNOWNFOLDERID* id : kKnown) {
    if (std::string path = known_folder(*id); !path.empty()) folders.push_back(std::move(path));
  }
  // Shared by Windows and by other makers' programs: never one program's leftover. Some systems
  // know no per-user programs folder by its id; its place is fixed all the same.
  for (const KNOWNFOLDERID* id :
       {&FOLDERID_LocalAppData, &FOLDERID_RoamingAppData, &FOLDERID_ProgramData}) {
    if (std::string path = known_folder(*id); !path.empty()) {
      folders.push_back(path + "\\Microsoft");
    }
  }
  if (std::string local = known_folder(FOLDERID_LocalAppData); !local.empty()) {
    folders.push_back(local + "\\Programs");
  }
  if (auto temp = temp_directory()) folders.push_back(*temp);
  for (const char* name : {"SystemRoot", "ProgramData", "APPDATA", "LOCALAPPDATA", "TEMP", "TMP",
                           "USERPROFILE", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
                           "CommonProgramFiles", "CommonProgramFiles(x86)", "CommonProgramW6432"}) {
    if (auto value = environment_variable(name); value && !value->empty()) {
      folders.push_back(std::move(*value));
    }
  }
  std::string windows = known_folder(FOLDERID_Windows);
  if (windows.empty()) windows = environment_variable("SystemRoot").value_or("");
  const std::string windows_temp = windows.empty() ? std::string() : windows + "\\Temp";
  if (!windows_temp.empty()) folders.push_back(windows_temp);

  Protection protection;
  for (const std::string& folder : folders) {
    // A relative value (a tampered variable) would protect the wrong place; it adds nothing.
    if (!is_fully_qualified(folder)) continue;
    protection.text.exact.push_back(comparable_full_path(folder));
    for (std::optional<std::wstring> at = full_path(to_wide(folder)); at; at = parent_folder(*at)) {
      if (FileId id; file_id(*at, id)) protection.exact_ids.insert(id);
    }
  }
  if (is_fully_qualified(windows)) {
    protection.text.windows = comparable_full_path(windows);
    protection.text.windows_temp = comparable_full_path(windows_temp);
    if (FileId id; file_id(to_wide(windows), id)) protection.windows_id = id;
    if (FileId id; file_id(to_wide(windows_temp), id)) protection.windows_temp_id = id;
  }
  protection.text.users = comparable_path(known_folder(FOLDERID_UserProfiles));
  protection.text.local_hosts = {"localhost", "127.0.0.1", "[::1]"};
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD computer_length = MAX_COMPUTERNAME_LENGTH + 1;
  if (::GetComputerNameW(computer, &computer_length)) {
    protection.text.local_hosts.push_back(
        comparable_path(from_wide(std::wstring_view(computer, computer_length))));
  }
  return protection;
}

const Protection& protection() {
  static const Protection gathered = gather_protection();
  return gathered;
}

// The identity rules: the folder itself is a listed one (or above one), or it lies at or below
// the Windows folder and not inside its temp folder. Folders are opened through whatever the
// path says (8.3 names, junctions, UNC forms of a local path), so only the object counts.
bool is_protected_by_identity(const std::wstring& full, const Protection& protection) {
  bool candidate = true;
  for (std::optional<std::wstring> at = full; at; at = parent_folder(*at), candidate = false) {
    FileId id;
    if (!file_id(*at, id)) continue;
    if (candidate && protection.exact_ids.contains(id)) return true;
    if (!candidate && id == protection.windows_temp_id) return false;
    if (id == protection.windows_id) return true;
  }
  return false;
}

bool is_dir_attributes(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Removes what `path` names, without following links; stops at the first failure. The tree is
// taken apart with a stack of its own, not the call stack: a tree can be deeper than the
// command thread's stack allows.
SysResult<void> remove_below(const std::wstring& root) {
  struct Pending {
    std::wstring path;
    DWORD attributes;
    bool listed = false;
  };
  const DWORD root_attributes = ::GetFileAttributesW(long_path(root).c_str());
  if (root_attributes == INVALID_FILE_ATTRIBUTES) return unexpected(last_error());
  std::vector<Pending> pending;
  pending.push_back({root, root_attributes});
  while (!pending.empty()) {
    Pending& top = pending.back();
    const bool directory = is_dir_attributes(top.attributes);
    if (!top.listed) {
      top.listed = true;
      if (top.attributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(long_path(top.path).c_str(),
                             top.attributes & ~FILE_ATTRIBUTE_READONLY);
      }
      if (directory && (top.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        const std::wstring folder = top.path;  // `top` moves when children are pushed
        WIN32_FIND_DATAW data;
        UniqueFindHandle find(::FindFirstFileExW(long_path(join(folder, L"*")).c_str(),
                                                 FindExInfoBasic, &data, FindExSearchNameMatch,
                                                 nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (!find) return unexpected(last_error());
        do {
          if (!is_dot_or_dotdot(data.cFileName)) {
            pending.push_back({join(folder, data.cFileName), data.dwFileAttributes});
          }
        } while (::FindNextFileW(find.get(), &data));
        continue;
      }
    }
    // A link to a folder is removed as a folder: that removes the link, not what it points to.
    const std::wstring target = long_path(top.path);
    const BOOL removed =
        directory ? ::RemoveDirectoryW(target.c_str()) : ::DeleteFileW(target.c_str());
    if (!removed) return unexpected(last_error());
    pending.pop_back();
  }
  return {};
}

}  // namespace

bool is_protected_folder(std::string_view path) {
  if (!is_fully_qualified(path)) return true;
  const Protection& guard = protection();
  const std::wstring full = full_path(to_wide(path));
  if (is_critical_folder(comparable_path(from_wide(full)), guard.text)) return true;
  // 8.3 names, junctions and links could name a critical folder in another way.
  auto canonical = canonical_path(path);
  if (canonical && is_critical_folder(comparable_path(*canonical), guard.text)) return true;
  return is_protected_by_identity(full, guard);
}

RemoveResult remove_tree(std::string_view path) {
  if (is_protected_folder(path)) return unexpected(RemoveError{true, {}});
  if (auto r = remove_below(full_path(to_wide(path))); !r) {
    return unexpected(RemoveError{false, r.error()});
  }
  return {};
}

std::wstring long_path(std::wstring path) {
  if (path.size() < kPlainPathLimit || path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) {
    return L"\\\\?\\" + path;
  }
  return path;
}

SysResult<FileMetadata> metadata(std::string_view path) {
  const std::wstring wide = to_wide(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(long_path(wide).c_str(), GetFileExInfoStandard, &data)) {
    return unexpected(last_error());
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return FileMetadata{(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                        file_length(data.nFileSizeHigh, data.nFileSizeLow)};
  }
  // A reparse point: ask the object it leads to.
  UniqueHandle handle = open_for_query(wide);
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info))
    return unexpected(last_error());
  return FileMetadata{(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                      file_length(info.nFileSizeHigh, info.nFileSizeLow)};
}

bool is_file(std::string_view path) {
  const SysResult<FileMetadata> found = metadata(path);
  return found && !found->is_directory;
}

SysResult<std::vector<DirEntry>> list_directory(std::string_view path) {
  const std::wstring pattern = join(to_wide(path), L"*");
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(::FindFirstFileExW(long_path(full_path(pattern)).c_str(), FindExInfoBasic,
                                           &data, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
  if (!find) return unexpected(last_error());
  std::vector<DirEntry> entries;
  do {
    if (is_dot_or_dotdot(data.cFileName)) continue;
    std::optional<std::string> exact = from_wide_strict(data.cFileName);
    entries.push_back({exact ? std::move(*exact) : from_wide(data.cFileName),
                       (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       is_link(data.dwFileAttributes, data.dwReserved0),
                       file_length(data.nFileSizeHigh, data.nFileSizeLow), exact.has_value()});
  } while (::FindNextFileW(find.get(), &data));
  return entries;
}

void walk_tree(std::string_view root, LinkPolicy links,
               const std::function<void(const WalkEntry&)>& visit) {
  const bool follow = links == LinkPolicy::kFollow;
  std::set<FileId> entered;  // only needed when links can lead back
  std::vector<std::wstring> pending{full_path(to_wide(root))};
  if (follow) {
    FileId id;
    if (file_id(pending.front(), id)) entered.insert(id);
  }
  std::wstring path;
  while (!pending.empty()) {
    const std::wstring folder = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileExW(long_path(join(folder, L"*")).c_str(), FindExInfoBasic,
                                             &data, FindExSearchNameMatch, nullptr,
                                             FIND_FIRST_EX_LARGE_FETCH));
    if (!find) continue;
    do {
      if (is_dot_or_dotdot(data.cFileName)) continue;
      path = join(folder, data.cFileName);
      WalkEntry entry;
      entry.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.is_link = is_link(data.dwFileAttributes, data.dwReserved0);
      entry.length = file_length(data.nFileSizeHigh, data.nFileSizeLow);
      bool descend = entry.is_directory && !entry.is_link;
      if (follow && entry.is_link) {
        auto target = metadata(from_wide(path));
        entry.is_directory = target && target->is_directory;
        entry.length = target && !target->is_directory ? target->length : 0;
        descend = entry.is_directory;
      }
      if (follow && descend) {
        FileId id;
        descend = file_id(path, id) && entered.insert(id).second;
      }
      entry.path = path;
      visit(entry);
      if (descend) pending.push_back(path);
    } while (::FindNextFileW(find.get(), &data));
  }
}

SysResult<std::string> canonical_path(std::string_view path) {
  UniqueHandle handle = open_for_query(full_path(to_wide(path)));
  if (!handle) return unexpected(last_error());
  auto final = final_path(handle.get());
  if (!final) return unexpected(final.error());
  return from_wide(*final);
}

bool CanonicalWalk::walk(std::string_view root, const Visit& visit) {
  struct Folder {
    std::wstring listed;    // how it was reached: what is listed
    std::string canonical;  // what its entries' paths start with
  };
  const std::wstring listed_root = full_path(to_wide(root));
  auto resolved = resolve(listed_root);
  if (!resolved || !resolved->is_directory) return false;
  if (!entered_.insert(resolved->canonical)) return true;
  std::vector<Folder> pending;
  pending.push_back({listed_root, std::move(resolved->canonical)});
  std::string path;
  while (!pending.empty()) {
    const Folder folder = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileExW(long_path(join(folder.listed, L"*")).c_str(),
                                             FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                             FIND_FIRST_EX_LARGE_FETCH));
    if (!find) continue;
    do {
      if (is_dot_or_dotdot(data.cFileName)) continue;
      bool is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        // A plain entry's final path is its folder's final path and the name as stored, which
        // is what the listing returns.
        path.assign(folder.canonical);
        if (path.back() != '\\') path.push_back('\\');
        append_utf16_as_utf8(path, reinterpret_cast<const char16_t*>(data.cFileName),
                             std::wcslen(data.cFileName));
      } else {
        auto target = resolve(join(folder.listed, data.cFileName));
        if (!target) continue;
        path = std::move(target->canonical);
        is_directory = target->is_directory;
      }
      visit(path);
      if (is_directory && entered_.insert(path)) {
        pending.push_back({join(folder.listed, data.cFileName), path});
      }
    } while (::FindNextFileW(find.get(), &data));
  }
  return true;
}

SysResult<std::vector<std::uint8_t>> read_file(std::string_view path) {
  UniqueHandle file(::CreateFileW(long_path(full_path(to_wide(path))).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return unexpected(last_error());
  std::vector<std::uint8_t> bytes;
  LARGE_INTEGER size;
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr))
      return unexpected(last_error());
    if (read == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  return bytes;
}

RemoveResult remove_file(std::string_view path) {
  if (!is_fully_qualified(path)) return unexpected(RemoveError{true, {}});
  const std::wstring wide = long_path(full_path(to_wide(path)));
  if (::DeleteFileW(wide.c_str())) return {};
  OsError error = last_error();
  // A read-only file is still the user's choice to remove; clear the flag and try once more.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (error.code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      ::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (::DeleteFileW(wide.c_str())) return {};
    error = last_error();
    ::SetFileAttributesW(wide.c_str(), attributes);
  }
  return unexpected(RemoveError{false, error});
}

SysResult<void> create_directories(std::string_view path) {
  const std::wstring wide = full_path(to_wide(path));
  // Levels below the root ("C:\", "\\server\share\" and their "\\?\" forms) are created in
  // turn; those that exist already are fine.
  const std::size_t start = root_length(wide);
  if (start == 0) return {};
  for (std::size_t pos = wide.find_first_of(L"\\/", start);;
       pos = wide.find_first_of(L"\\/", pos + 1)) {
    const std::wstring level = wide.substr(0, pos);
    if (!level.empty() && !::CreateDirectoryW(long_path(level).c_str(), nullptr)) {
      const OsError error = last_error();
      if (error.code != ERROR_ALREADY_EXISTS) {
        const DWORD attributes = ::GetFileAttributesW(long_path(level).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
          return unexpected(error);
        }
      }
    }
    if (pos == std::wstring::npos) break;
  }
  return {};
}

RemoveResult move_replacing(std::string_view from, std::string_view to) {
  if (!is_fully_qualified(from) || !is_fully_qualified(to)) {
    return unexpected(RemoveError{true, {}});
  }
  if (!::MoveFileExW(long_path(full_path(to_wide(from))).c_str(),
                     long_path(full_path(to_wide(to))).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return unexpected(RemoveError{false, last_error()});
  }
  return {};
}

}  // namespace keldrin::sys
