// The deletion gate for files and folders. Every deleting or moving file operation of Keldrin
// comes here; it refuses names the system would read otherwise than they are written and
// anything that is, or leads to, a protected folder, and then works through handles: each folder
// is opened without following a reparse point, listed through its handle, and each entry is
// opened relative to it and removed through its own handle. A link is removed as itself and never
// entered, so a folder swapped for a link after it was listed cannot redirect the delete.
//
// Wine opens its symbolic links by following them, whatever it is asked, and removes through a
// handle what the handle reached. So every handle's final path is compared with the path it was
// opened by: a handle that reached somewhere else is never deleted through. A file link is then
// removed by renaming a fresh empty file over it (a rename replaces the link, not its target)
// and deleting that file; a folder link cannot be removed under Wine and is reported.
#include "system/files.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <winternl.h>

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/hex.h"
#include "system/environment.h"
#include "system/file_objects.h"
#include "system/handles.h"
#include "system/protected_paths.h"
#include "system/wide.h"

namespace keldrin::sys {
namespace {

using detail::file_id;
using detail::FileId;
using detail::final_path;
using detail::full_path;
using detail::parent_folder;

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

// What the guard compares against, gathered once: the folders do not move while we run.
struct Protection {
  CriticalFolders text;
  std::set<FileId> exact_ids;  // the listed folders and every folder above each of them
  std::optional<FileId> windows_id;
  std::optional<FileId> windows_temp_id;

  // An object that must never be removed, whatever name reached it.
  bool holds(const FileId& id) const { return exact_ids.contains(id) || id == windows_id; }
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

// The identity rules: the object itself is a listed folder (or above one), or it lies at or
// below the Windows folder and not inside its temp folder. Folders are opened through whatever
// the path says (8.3 names, junctions, UNC forms of a local path), so only the object counts.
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

Unexpected<RemoveError> refused() {
  return unexpected(RemoveError{true, {}});
}

Unexpected<RemoveError> failed(OsError error) {
  return unexpected(RemoveError{false, error});
}

// A link that cannot be removed here without touching what it leads to (a folder link under
// Wine, or an entry that changed while it was being removed): reported, left alone.
constexpr OsError kLinkNotRemovable{ERROR_NOT_SUPPORTED};

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Enough to list a folder, to learn what an entry is, to clear its read-only mark and to delete
// or rename it.
constexpr ACCESS_MASK kRemoveAccess =
    DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// Opens `name` inside the folder open as `folder`, or a full NT path when `folder` is null.
// `create`: a new file, never an existing one.
SysResult<UniqueHandle> nt_open(HANDLE folder, std::wstring_view name, ACCESS_MASK access,
                                bool create = false) {
  if (name.empty() || name.size() > 32'000) return unexpected(OsError{ERROR_INVALID_NAME});
  UNICODE_STRING object_name;
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  object_name.Buffer = const_cast<PWSTR>(name.data());
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                        FILE_SYNCHRONOUS_IO_NONALERT | (create ? FILE_NON_DIRECTORY_FILE : 0);
  const NTSTATUS status =
      ::NtCreateFile(&handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
                     create ? FILE_CREATE : FILE_OPEN, options, nullptr, 0);
  if (!NT_SUCCESS(status)) return unexpected(OsError{::RtlNtStatusToDosError(status)});
  return UniqueHandle(handle);
}

// An object open for removal, and what the gate knows of it.
struct Object {
  UniqueHandle handle;
  DWORD attributes = 0;
  FileId id;
  std::wstring final;  // where the system resolves the handle to

  bool is_directory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool is_reparse_point() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};

SysResult<Object> examine(UniqueHandle handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle.get(), &info)) return unexpected(last_error());
  auto final = final_path(handle.get());
  if (!final) return unexpected(final.error());
  return Object{std::move(handle), info.dwFileAttributes, detail::file_id_of(info),
                std::move(*final)};
}

// Names compared as the file system compares them.
bool same_path(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

enum class Kind {
  kFile,
  kFolder,
  kLink,      // a reparse point opened as itself: removing the handle removes the link
  kElsewhere  // the handle reached something other than the entry (a link Wine followed)
};

Kind kind_of(const Object& object, std::wstring_view expected_final) {
  if (!same_path(object.final, expected_final)) return Kind::kElsewhere;
  if (object.is_reparse_point()) return Kind::kLink;
  return object.is_directory() ? Kind::kFolder : Kind::kFile;
}

SysResult<void> set_delete_disposition(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    return unexpected(last_error());
  }
  return {};
}

// Deletes through the handle; the object goes when the handle closes. A read-only file is still
// the user's choice to remove: its mark is cleared first.
SysResult<void> delete_object(Object& object) {
  auto marked = set_delete_disposition(object.handle.get());
  if (!marked && marked.error().code == ERROR_ACCESS_DENIED &&
      (object.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = object.attributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (::SetFileInformationByHandle(object.handle.get(), FileBasicInfo, &basic, sizeof basic)) {
      marked = set_delete_disposition(object.handle.get());
    }
  }
  if (!marked) return marked;
  object.handle.reset();
  return {};
}

// Renames the object open as `handle` to `name` inside the folder open as `folder`. Through the
// native call: the Win32 one makes the name a full path against the current folder.
SysResult<void> rename_into(HANDLE handle, HANDLE folder, std::wstring_view name, bool replace) {
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = ::NtSetInformationFile(
      handle, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
  if (!NT_SUCCESS(status)) return unexpected(OsError{::RtlNtStatusToDosError(status)});
  return {};
}

// A folder the gate works inside: open, and known by identity and final path.
struct Folder {
  Object object;

  std::wstring path_of(std::wstring_view name) const { return detail::join(object.final, name); }

  // Whether its final path still leads to this very folder: a folder swapped for a link since it
  // was opened fails this.
  bool still_in_place() const {
    FileId now;
    return file_id(object.final, now) && now == object.id;
  }
};

// Removes a file link that Wine followed when it opened `name` in `folder`: an empty file made
// in the folder is renamed over the link, which replaces the link and not its target, and is
// then deleted. The folder is checked before and after each step, so that a folder swapped for a
// link meanwhile is left alone.
SysResult<void> remove_followed_file_link(const Folder& folder, std::wstring_view name) {
  if (!folder.still_in_place()) return unexpected(kLinkNotRemovable);
  const auto random = random_bytes16();
  if (!random) return unexpected(random.error());
  const std::wstring temp_name = L".keldrin-" + to_wide(encode_hex(*random));
  auto created = nt_open(folder.object.handle.get(), temp_name,
                         DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, /*create=*/true);
  if (!created) return unexpected(created.error());
  auto temp = examine(std::move(*created));
  if (!temp) return unexpected(temp.error());
  const auto discard = [&temp] { (void)set_delete_disposition(temp->handle.get()); };
  if (kind_of(*temp, folder.path_of(temp_name)) != Kind::kFile || !folder.still_in_place()) {
    discard();
    return unexpected(kLinkNotRemovable);
  }
  if (auto renamed = rename_into(temp->handle.get(), folder.object.handle.get(), name, true);
      !renamed) {
    discard();
    return renamed;
  }
  discard();
  return {};
}

// Removes one entry of `folder` that is not a folder to enter: a file, a link as itself, or a
// link that Wine followed. `entry` is the open object, `name` its name in the folder.
SysResult<void> remove_leaf(const Folder& folder, Object entry, std::wstring_view name, Kind kind) {
  switch (kind) {
    case Kind::kFile:
    case Kind::kLink:
      return delete_object(entry);
    case Kind::kElsewhere: {
      const bool directory = entry.is_directory();
      entry.handle.reset();  // Wine will not replace a file that is open
      if (directory) return unexpected(kLinkNotRemovable);
      return remove_followed_file_link(folder, name);
    }
    case Kind::kFolder:
      break;
  }
  return unexpected(OsError{ERROR_INVALID_FUNCTION});
}

// The names in a folder, read through its handle.
SysResult<std::vector<std::wstring>> list_names(HANDLE folder) {
  std::vector<std::wstring> names;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (FILE_INFO_BY_HANDLE_CLASS type = FileFullDirectoryRestartInfo;;
       type = FileFullDirectoryInfo) {
    if (!::GetFileInformationByHandleEx(folder, type, buffer.data(),
                                        static_cast<DWORD>(buffer.size()))) {
      const OsError error = last_error();
      if (error.code == ERROR_NO_MORE_FILES) break;
      return unexpected(error);
    }
    for (std::size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + offset);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (!detail::is_dot_or_dotdot(name)) names.emplace_back(name);
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
  return names;
}

// Everything inside `root` and then `root` itself, depth first, with a stack of its own (a tree
// can be deeper than the command thread's stack allows). What cannot be removed (a file another
// program holds, a link that must stay) is passed over, with the folders above it; the rest goes,
// and the first failure is the answer.
RemoveResult remove_folder_tree(Folder root) {
  struct Frame {
    Folder folder;
    std::vector<std::wstring> names;
    std::size_t next = 0;
  };
  const Protection& guard = protection();
  std::optional<RemoveError> first;
  const auto note = [&first](RemoveError error) {
    if (!first) first = error;
  };
  std::vector<Frame> stack;
  auto listed = list_names(root.object.handle.get());
  if (!listed) return failed(listed.error());
  stack.push_back({std::move(root), std::move(*listed)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      if (auto deleted = delete_object(top.folder.object); !deleted) note({false, deleted.error()});
      stack.pop_back();
      continue;
    }
    const std::wstring& name = top.names[top.next++];
    auto opened = nt_open(top.folder.object.handle.get(), name, kRemoveAccess);
    if (!opened) {
      // Gone meanwhile: nothing left to remove.
      if (!is_not_found(opened.error())) note({false, opened.error()});
      continue;
    }
    auto entry = examine(std::move(*opened));
    if (!entry) {
      note({false, entry.error()});
      continue;
    }
    const Kind kind = kind_of(*entry, top.folder.path_of(name));
    // What a followed link reached is never touched, so only what is removed is checked.
    if (kind != Kind::kElsewhere && guard.holds(entry->id)) {
      note({true, {}});
      continue;
    }
    if (kind != Kind::kFolder) {
      if (auto removed = remove_leaf(top.folder, std::move(*entry), name, kind); !removed) {
        note({false, removed.error()});
      }
      continue;
    }
    auto names = list_names(entry->handle.get());
    if (!names) {
      note({false, names.error()});
      continue;
    }
    stack.push_back({Folder{std::move(*entry)}, std::move(*names)});
  }
  if (first) return unexpected(*first);
  return {};
}

// The gate's checks on a path, then the entry it names opened without following it, with the
// folder it lies in.
struct Target {
  Folder folder;
  std::wstring name;  // as the folder lists it
  Object entry;
  Kind kind = Kind::kFile;
};

Expected<Target, RemoveError> open_target(std::string_view path) {
  if (!is_clean_path(path) || is_protected_path(path)) return refused();
  std::wstring full = full_path(to_wide(path));
  while (full.size() > detail::root_length(full) && full.back() == L'\\') full.pop_back();
  const std::optional<std::wstring> parent = parent_folder(full);
  if (!parent) return refused();
  // The entry's own name as its folder lists it (not an 8.3 alias or another case).
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(::FindFirstFileExW(long_path(full).c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0));
  if (!find) return failed(last_error());
  const std::wstring name = data.cFileName;
  // The folder above may be reached through links; only the entry itself is never followed.
  UniqueHandle folder_handle(::CreateFileW(
      long_path(*parent).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
      kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder_handle) return failed(last_error());
  auto folder = examine(std::move(folder_handle));
  if (!folder) return failed(folder.error());
  auto opened = nt_open(folder->handle.get(), name, kRemoveAccess);
  if (!opened) return failed(opened.error());
  auto entry = examine(std::move(*opened));
  if (!entry) return failed(entry.error());
  Folder in{std::move(*folder)};
  const Kind kind = kind_of(*entry, in.path_of(name));
  if (kind != Kind::kElsewhere && protection().holds(entry->id)) return refused();
  return Target{std::move(in), name, std::move(*entry), kind};
}

}  // namespace

bool is_protected_path(std::string_view path) {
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
  auto target = open_target(path);
  if (!target) return unexpected(target.error());
  if (target->kind != Kind::kFolder) {
    if (auto removed =
            remove_leaf(target->folder, std::move(target->entry), target->name, target->kind);
        !removed) {
      return failed(removed.error());
    }
    return {};
  }
  return remove_folder_tree(Folder{std::move(target->entry)});
}

RemoveResult remove_file(std::string_view path) {
  auto target = open_target(path);
  if (!target) return unexpected(target.error());
  if (target->kind == Kind::kFolder) return failed(OsError{ERROR_ACCESS_DENIED});
  if (auto removed =
          remove_leaf(target->folder, std::move(target->entry), target->name, target->kind);
      !removed) {
    return failed(removed.error());
  }
  return {};
}

RemoveResult move_replacing(std::string_view from, std::string_view to) {
  if (!is_clean_path(to) || is_protected_path(to)) return refused();
  auto source = open_target(from);
  if (!source) return unexpected(source.error());
  // A link is moved as itself where the system can (Windows); a link Wine followed would move
  // what it leads to.
  if (source->kind == Kind::kElsewhere) return failed(kLinkNotRemovable);
  if (source->kind == Kind::kFolder) return failed(OsError{ERROR_ACCESS_DENIED});
  const std::wstring full_to = full_path(to_wide(to));
  const std::optional<std::wstring> to_parent = parent_folder(full_to);
  if (!to_parent) return refused();
  UniqueHandle destination(::CreateFileW(
      long_path(*to_parent).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
      kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!destination) return failed(last_error());
  const std::wstring name =
      full_to.substr(to_parent->size() + (to_parent->back() == L'\\' ? 0 : 1));
  if (auto moved = rename_into(source->entry.handle.get(), destination.get(), name, true); !moved) {
    return failed(moved.error());
  }
  return {};
}

}  // namespace keldrin::sys
