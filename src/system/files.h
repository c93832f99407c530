// File-system access. Paths are UTF-8; long paths are handled inside.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_set.h"
#include "system/handles.h"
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

// Walks folder trees and names every entry by its canonical path at the cost of a plain batched
// walk: each root is resolved once and the names its listings return are appended. A link (a
// symbolic link, junction or mount point) is named by its own path and never entered: what lies
// behind it is not in the tree. No folder is entered twice over all the walks of one object (a
// root may lie inside another).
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

// A file written in pieces to a new file beside `path` (`path` + ".keldrin-new") and moved over
// `path` through the deletion gate only once it is whole: a reader, or a Keldrin started after a
// crash, finds the old content or the new one, never a part. The new file reaches the disk
// before the move, so a power loss cannot leave the name on content that never got there. Large
// texts (snapshots) are written as they are made, never held whole.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string_view path);
  // The new file is removed unless it was moved into place.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // False once anything failed; what comes after a failure is dropped.
  bool write(std::span<const std::uint8_t> bytes);
  bool write(std::string_view text) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // Puts the new file in place: the first failure of creating, writing, flushing or moving
  // otherwise, and `path` keeps what it held.
  RemoveResult commit();

 private:
  std::string path_;
  std::string fresh_;
  UniqueHandle file_;
  std::optional<OsError> failure_;
  bool created_ = false;
  bool placed_ = false;
};

// The whole of `bytes` through a ReplacingFile.
RemoveResult write_file_replacing(std::string_view path, std::span<const std::uint8_t> bytes);
SysResult<void> create_directories(std::string_view path);

// The deletion gate. Every deleting or moving file operation first refuses, with
// RemoveError::refused and before anything is opened, a path that is not clean (is_clean_path:
// fully qualified, no NUL or control character, no "." or ".." name, no trailing dot or space, no
// device name, no stream) and a path that is, or leads to, a protected place (is_protected_path).
// It then opens the entry without following it and works through handles: a link is removed as
// itself and never entered, and what a link leads to is never touched. A link that cannot be
// removed that way (a folder link under Wine) fails with ERROR_NOT_SUPPORTED and stays.
// Removing what is already gone reports the system's answer as it is.

// A file, or a link of any kind (as itself). A folder is refused with ERROR_ACCESS_DENIED.
RemoveResult remove_file(std::string_view path);
// Moves a file (or a link, as itself) to `to`, replacing a file there. Both paths pass the gate.
RemoveResult move_replacing(std::string_view from, std::string_view to);

// A drive root and what it holds to start and recover Windows; anything at or below the Windows
// folder but inside its temp folder; both Program Files and their Common Files, ProgramData, the
// profiles folder, a profile and its well-known folders, the per-user programs folder, the
// Microsoft folders of AppData, LocalAppData and ProgramData, the Start-menu and Startup folders,
// the temp folders (and any folder above one of them). A path that is not fully qualified counts
// too. The path as given, its canonical path and the identity (volume and file index) of the
// object and of the folders above it all count, so no other spelling of a protected place passes.
bool is_protected_path(std::string_view path);

// Removes a file, or a folder with everything below it, depth first. Read-only files are removed
// too. What cannot be removed is passed over with the folders above it, the rest goes, and the
// first failure is the answer.
RemoveResult remove_tree(std::string_view path);

// Extended-length form of a full path when it is too long for the plain form.
std::wstring long_path(std::wstring path);

}  // namespace keldrin::sys
