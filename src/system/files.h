// File-system access. Paths are UTF-8; long paths are handled inside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_set.h"
#include "system/os_error.h"

namespace keldrin::sys {

struct FileMetadata {
  bool is_directory = false;
  std::uint64_t length = 0;
};

// Metadata with links followed; an error means that nothing usable is there.
SysResult<FileMetadata> metadata(std::string_view path);

// Whether a file (not a folder) is there, links followed.
bool is_file(std::string_view path);

struct DirEntry {
  std::string name;  // unpaired surrogates of the system's name replaced by U+FFFD
  bool is_directory = false;
  bool is_link = false;  // symbolic link or junction (a name-surrogate reparse point)
  std::uint64_t length = 0;
  bool exact_name = true;  // false when `name` had to be repaired and so names no entry
};

// The direct entries of a folder, in the order the system returns them.
SysResult<std::vector<DirEntry>> list_directory(std::string_view path);

struct WalkEntry {
  std::wstring_view path;  // valid during the callback only
  bool is_directory = false;
  bool is_link = false;
  std::uint64_t length = 0;  // of a regular file (or, when following, of a link's target)
};

enum class LinkPolicy {
  kSkip,    // links below the root are reported but neither entered nor measured
  kFollow,  // links are entered; a folder already entered is never entered again
};

// Walks everything below `root` (the root itself is not reported; a root that is a link is
// followed). Folders that cannot be read are skipped. Listing is batched (large fetch).
void walk_tree(std::string_view root, LinkPolicy links,
               const std::function<void(const WalkEntry&)>& visit);

// Canonical path in extended-length form ("\\?\C:\...").
SysResult<std::string> canonical_path(std::string_view path);

// Walks folder trees and names every entry by its canonical path, exactly as canonical_path()
// would for each entry, at the cost of a plain batched walk: each root is resolved once and the
// names its listings return are appended; only entries that the listing marks as reparse points
// (links, junctions, mount points) are opened to be resolved. Links to folders are followed, and
// no folder is entered twice, however it is reached, over all the walks of one object.
class CanonicalWalk {
 public:
  using Visit = std::function<void(std::string_view canonical_path)>;

  // Reports every entry below `root` (not the root itself). An entry that cannot be resolved (a
  // broken link, no access) is neither reported nor entered; a folder that cannot be listed adds
  // nothing below it. False when `root` is not a folder that can be resolved.
  bool walk(std::string_view root, const Visit& visit);

 private:
  StringSet entered_;  // canonical paths of the folders entered so far
};

SysResult<std::vector<std::uint8_t>> read_file(std::string_view path);
SysResult<void> create_directories(std::string_view path);

// Every deleting operation refuses a path that is not fully qualified (".", "bin", "C:",
// "\Apps"): made absolute against the current folder it could name anything.
// Removing what is already gone reports the system's answer as it is.
RemoveResult remove_file(std::string_view path);
// Moves a file, replacing the target.
RemoveResult move_replacing(std::string_view from, std::string_view to);

// Refused by remove_tree: a drive root, anything at or below the Windows folder but inside its
// temp folder, both Program Files and their Common Files, ProgramData, the profiles folder, a
// profile and its well-known folders, the per-user programs folder, the Microsoft folders of
// AppData, LocalAppData and ProgramData, the Start-menu and Startup folders, the temp folders
// (and any folder above one of them). A path that is not fully qualified is refused too. The
// path as given, its canonical path and the identity (volume and file index) of the folder and of
// the folders above it all count, so no other spelling of a protected folder passes.
bool is_protected_folder(std::string_view path);

// Removes a file, or a folder with everything below it. Links below it are removed, never
// followed; a path that is itself a link loses only the link. Read-only files are removed too.
// Refused, before anything is deleted, for a protected folder.
RemoveResult remove_tree(std::string_view path);

// Extended-length form of a full path when it is too long for the plain form.
std::wstring long_path(std::wstring path);

}  // namespace keldrin::sys
