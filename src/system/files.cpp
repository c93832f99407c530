/*
 * Carries out the file operations of the system layer: it reads metadata, lists folders, walks
 * trees, resolves canonical paths, reads whole files, creates folder chains and writes files by
 * replacement. Each UTF-8 path is widened, usually made absolute with full_path, and given the
 * "\\?\" form by long_path once it reaches 240 units. Handles opened without data access answer
 * questions about identity and final path. walk_tree keeps a set of FileId values within one call,
 * and CanonicalWalk keeps its entered_ set across all of its calls, so a folder is never listed
 * twice. A ReplacingFile is constructed, written and then committed; if it is never placed, its
 * destructor deletes the ".keldrin-new" file.
 */
#include "system/files.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <set>
#include <utility>

#include "system/file_objects.h"
#include "system/handles.h"
#include "system/wide.h"

namespace keldrin::sys {
namespace {

using detail::file_id;
using detail::FileId;
using detail::final_path;
using detail::full_path;
using detail::is_dot_or_dotdot;
using detail::join;
using detail::open_for_query;
using detail::root_length;

// Plain paths stop working near MAX_PATH (folders at 248 units).
constexpr std::size_t kPlainPathLimit = 240;

bool is_link(DWORD attributes, DWORD reparse_tag) {
  // Wine reports its symbolic links with the reparse attribute but no tag; a reparse point whose
  // tag is unknown is treated as a link too, so it is never entered by mistake.
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag));
}

// The high part goes into the upper 32 bits: high 1 and low 5 give 4294967301.
std::uint64_t file_length(DWORD high, DWORD low) {
  return (std::uint64_t{high} << 32) | low;
}

// canonical holds the UTF-8 form of final_path's extended-length answer; is_directory describes
// the object the handle reached, which for a link is its target.
struct Resolved {
  std::string canonical;
  bool is_directory = false;
};

// What an entry leads to, links followed: its final path and whether it is a folder.
std::optional<Resolved> resolve(const std::wstring& path) {
  UniqueHandle handle = open_for_query(path);
  BY_HANDLE_FILE_INFORMATION info;
  // A broken link, a missing entry or denied access fails here, and the caller receives nothing.
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  auto final = final_path(handle.get());
  if (!final) return std::nullopt;
  return Resolved{from_wide(*final), (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

}  // namespace

namespace detail {

bool is_dot_or_dotdot(std::wstring_view name) {
  return name == L"." || name == L"..";
}

// The first call returns the size that is needed, terminator included. The second returns the
// length without it, so a length of at least `needed` means the result no longer fits, and the
// input is returned unchanged. Example: needed 12, length 11, so the string is trimmed to 11.
std::wstring full_path(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring out(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  out.resize(length);
  return out;
}

// An access mask of 0 reads no data, and sharing all three ways lets others keep reading, writing
// or deleting the file. FILE_FLAG_BACKUP_SEMANTICS is needed to open folders. Without
// FILE_FLAG_OPEN_REPARSE_POINT, links are followed to their targets.
UniqueHandle open_for_query(const std::wstring& path) {
  return UniqueHandle(::CreateFileW(long_path(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

FileId file_id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Returns false and leaves `id` untouched when the path cannot be opened or queried.
bool file_id(const std::wstring& path, FileId& id) {
  UniqueHandle handle = open_for_query(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) return false;
  id = file_id_of(info);
  return true;
}

// Wine's GetFinalPathNameByHandleW cannot answer for names longer than MAX_PATH; the object's
// name ("\??\C:\...") is asked for directly then.
static SysResult<std::wstring> long_final_path(HANDLE handle) {
  // The buffer holds the header plus 64 KiB, which covers any UNICODE_STRING name because its
  // Length is counted in bytes.
  std::vector<std::uint8_t> buffer(sizeof(OBJECT_NAME_INFORMATION) + 65536);
  ULONG length = 0;
  const NTSTATUS status = ::NtQueryObject(handle, ObjectNameInformation, buffer.data(),
                                          static_cast<ULONG>(buffer.size()), &length);
  if (!NT_SUCCESS(status)) return unexpected(OsError{::RtlNtStatusToDosError(status)});
  const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
  const std::wstring_view name(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
  // A name in any other form is reported with the same ERROR_MORE_DATA that led to this function.
  if (!name.starts_with(L"\\??\\")) return unexpected(OsError{ERROR_MORE_DATA});
  return L"\\\\?\\" + std::wstring(name.substr(4));
}

// The call returns the length without the terminator when it succeeds. A result of at least the
// buffer's size means the buffer was too small, so the buffer grows to that result plus one and
// the call is repeated, at most four times in all. ERROR_MORE_DATA switches to the object-name
// query instead.
SysResult<std::wstring> final_path(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      const OsError error = last_error();
      if (error.code == ERROR_MORE_DATA) return long_final_path(handle);
      return unexpected(error);
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length + 1);
  }
  return unexpected(OsError{ERROR_INSUFFICIENT_BUFFER});
}

// A folder ending in either slash gets no extra separator, and an empty folder yields `name`
// alone.
std::wstring join(const std::wstring& folder, std::wstring_view name) {
  std::wstring out = folder;
  if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out.push_back(L'\\');
  out += name;
  return out;
}

// Length of the root of a full path: "C:\", "\\?\C:\", "\\server\share\", "\\?\UNC\server\share\".
std::size_t root_length(std::wstring_view path) {
  // Traces: "C:\a" gives 3, and "\\?\C:\a" gives 4 + 3 = 7. "\\srv\sh\x" finds its backslashes at
  // 5 and 8 and gives 9. "\\srv\sh" gives 0, because its share has no closing backslash.
  std::size_t start = 0;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    start = 8;
  } else if (path.starts_with(L"\\\\?\\")) {
    path.remove_prefix(4);
    // Only the colon is checked, at index 1 of what follows the prefix.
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
  // Trailing backslashes are trimmed, but never into the root. So "C:\a\" ends at 4 and yields
  // "C:\", and "C:\" itself yields nothing.
  const std::size_t root = root_length(path);
  std::size_t end = path.size();
  while (end > root && path[end - 1] == L'\\') --end;
  if (root == 0 || end <= root) return std::nullopt;
  const std::size_t slash = path.find_last_of(L'\\', end - 1);
  // No separator after the root means the parent is the root: in "C:\a" the last backslash is at
  // 2, and 2 + 1 <= 3.
  if (slash == std::wstring::npos || slash + 1 <= root) return path.substr(0, root);
  return path.substr(0, slash);
}

}  // namespace detail

// The extended form turns off the system's normalization, so only fully qualified drive and UNC
// paths are given it. Example: "\\srv\sh\…" becomes "\\?\UNC\srv\sh\…". Short, already extended
// and relative paths come back as they are.
std::wstring long_path(std::wstring path) {
  if (path.size() < kPlainPathLimit || path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) {
    return L"\\\\?\\" + path;
  }
  return path;
}

// GetFileAttributesExW describes a reparse point itself, so an ordinary entry is answered from its
// attributes alone, without opening a handle.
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

// Any error, including denied access, counts as no file.
bool is_file(std::string_view path) {
  const SysResult<FileMetadata> found = metadata(path);
  return found && !found->is_directory;
}

// FindFirstFileExW needs the "*" pattern appended before the path is made full and long. An empty
// folder still lists "." and "..", so it yields an empty vector rather than an error. When
// FindNextFileW fails, the loop ends and whatever was gathered is returned.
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
    // A name holding an unpaired surrogate fails the strict conversion. It is then stored in
    // repaired form with exact_name false, so callers do not use it as a path.
    std::optional<std::string> exact = from_wide_strict(data.cFileName);
    entries.push_back({exact ? std::move(*exact) : from_wide(data.cFileName),
                       (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       is_link(data.dwFileAttributes, data.dwReserved0),
                       file_length(data.nFileSizeHigh, data.nFileSizeLow), exact.has_value()});
  } while (::FindNextFileW(find.get(), &data));
  return entries;
}

// A depth-first walk over an explicit stack, `pending`, which holds full wide paths. The root's
// identity is recorded first when links are followed, so a link pointing back at the root is
// reported but not entered.
void walk_tree(std::string_view root, LinkPolicy links,
               const std::function<void(const WalkEntry&)>& visit) {
  const bool follow = links == LinkPolicy::kFollow;
  std::set<FileId> entered;  // only needed when links can lead back
  std::vector<std::wstring> pending{full_path(to_wide(root))};
  if (follow) {
    FileId id;
    if (file_id(pending.front(), id)) entered.insert(id);
  }
  // A single buffer is reused for every entry, which is why WalkEntry::path stays valid only
  // during `visit`.
  std::wstring path;
  while (!pending.empty()) {
    const std::wstring folder = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileExW(long_path(join(folder, L"*")).c_str(), FindExInfoBasic,
                                             &data, FindExSearchNameMatch, nullptr,
                                             FIND_FIRST_EX_LARGE_FETCH));
    // A folder that cannot be listed is dropped without a report, and its siblings are still
    // walked.
    if (!find) continue;
    do {
      if (is_dot_or_dotdot(data.cFileName)) continue;
      path = join(folder, data.cFileName);
      WalkEntry entry;
      entry.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.is_link = is_link(data.dwFileAttributes, data.dwReserved0);
      entry.length = file_length(data.nFileSizeHigh, data.nFileSizeLow);
      bool descend = entry.is_directory && !entry.is_link;
      // When following, a link takes its target's kind and size. A broken link becomes a
      // non-folder of length 0.
      if (follow && entry.is_link) {
        auto target = metadata(from_wide(path));
        entry.is_directory = target && target->is_directory;
        entry.length = target && !target->is_directory ? target->length : 0;
        descend = entry.is_directory;
      }
      // Every folder to be entered, linked or not, must yield an identity that has not been seen
      // before. A folder reached both directly and through a link is therefore entered only once,
      // and one whose identity cannot be read is reported but not entered.
      if (follow && descend) {
        FileId id;
        descend = file_id(path, id) && entered.insert(id).second;
      }
      entry.path = path;
      visit(entry);
      // The folder is pushed after `visit`, so each folder is reported before anything inside it.
      if (descend) pending.push_back(path);
    } while (::FindNextFileW(find.get(), &data));
  }
}

SysResult<std::string> canonical_path(std::string_view path) {
  // The handle follows links, so the answer names the target, in "\\?\" form.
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
  // The root is listed by the path given, but its entries are named under its resolved path.
  const std::wstring listed_root = full_path(to_wide(root));
  auto resolved = resolve(listed_root);
  if (!resolved || !resolved->is_directory) return false;
  // A root entered by an earlier walk of this object adds nothing and still returns true.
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
      // An entry's final path is its folder's final path and the name as stored, which is what
      // the listing returns. A link is named so too, by its own path: what lies behind it was
      // not put there, and it is never entered.
      path.assign(folder.canonical);
      // A root such as "\\?\C:\" already ends in a backslash, which must not be doubled.
      if (path.back() != '\\') path.push_back('\\');
      append_utf16_as_utf8(path, reinterpret_cast<const char16_t*>(data.cFileName),
                           std::wcslen(data.cFileName));
      visit(path);
      // Any reparse point is excluded, not only name surrogates, so mount points and unknown tags
      // are named but never entered.
      const bool is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      // Each folder is recorded by its canonical path before it is queued. A second root lying
      // inside this tree, or a folder met again, is therefore not listed twice.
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
  // The size only reserves capacity. Reading stops at the first zero-byte read, so a file that
  // changes meanwhile is taken as it is read.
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

SysResult<void> create_directories(std::string_view path) {
  const std::wstring wide = full_path(to_wide(path));
  // Levels below the root ("C:\", "\\server\share\" and their "\\?\" forms) are created in
  // turn; those that exist already are fine.
  const std::size_t start = root_length(wide);
  // A path with no recognised root creates nothing and succeeds.
  if (start == 0) return {};
  // Trace for "C:\a\b": the separator at 4 creates "C:\a", then npos creates the whole path and
  // ends the loop. A trailing backslash only repeats the last level, which then already exists.
  for (std::size_t pos = wide.find_first_of(L"\\/", start);;
       pos = wide.find_first_of(L"\\/", pos + 1)) {
    const std::wstring level = wide.substr(0, pos);
    if (!level.empty() && !::CreateDirectoryW(long_path(level).c_str(), nullptr)) {
      const OsError error = last_error();
      // A failure other than "already exists" is forgiven when a folder is there anyway, as with a
      // drive root or a folder the caller may not create in. A file standing at a level returns
      // the error.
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

// CREATE_ALWAYS truncates a ".keldrin-new" file left by an earlier run. Share mode 0 keeps others
// out while it is written. A creation failure is kept in failure_, so write and commit report it
// without ever using an invalid handle.
ReplacingFile::ReplacingFile(std::string_view path) : path_(path), fresh_(path_ + ".keldrin-new") {
  file_.reset(::CreateFileW(long_path(full_path(to_wide(fresh_))).c_str(), GENERIC_WRITE, 0,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) failure_ = last_error();
  created_ = static_cast<bool>(file_);
}

ReplacingFile::~ReplacingFile() {
  if (created_ && !placed_) {
    // The handle is closed first, because this object's unshared handle would block the removal.
    // The result of the removal is ignored.
    file_.reset();
    (void)remove_file(fresh_);
  }
}

bool ReplacingFile::write(std::span<const std::uint8_t> bytes) {
  while (!failure_ && !bytes.empty()) {
    // WriteFile takes a DWORD count, so the bytes go in pieces of at most 1 GiB: 3 GiB takes three
    // full writes. A write of zero bytes is made a failure so the loop cannot spin.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file_.get(), bytes.data(), piece, &written, nullptr)) {
      failure_ = last_error();
    } else if (written == 0) {
      failure_ = OsError{ERROR_WRITE_FAULT};
    } else {
      bytes = bytes.subspan(written);
    }
  }
  return !failure_;
}

RemoveResult ReplacingFile::commit() {
  // The flush comes before the move, so the name moves only onto content already on disk.
  if (!failure_ && !::FlushFileBuffers(file_.get())) failure_ = last_error();
  // A failure that happens before the move is wrapped in a RemoveError whose flag is false.
  if (failure_) return unexpected(RemoveError{false, *failure_});
  // The unshared handle must be closed before move_replacing can move the file. When the move
  // fails, placed_ stays false and the destructor deletes the new file.
  file_.reset();
  auto moved = move_replacing(fresh_, path_);
  if (moved) {
    placed_ = true;
  } else {
    failure_ = moved.error().os;
  }
  return moved;
}

RemoveResult write_file_replacing(std::string_view path, std::span<const std::uint8_t> bytes) {
  ReplacingFile file(path);
  // The result of write is not needed, because commit reports any stored failure.
  file.write(bytes);
  return file.commit();
}

}  // namespace keldrin::sys
