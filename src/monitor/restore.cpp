#include "monitor/restore.h"

#include <optional>
#include <string>

#include "commands/app_error.h"
#include "system/files.h"
#include "system/protected_paths.h"
#include "system/registry.h"

namespace keldrin {
namespace {

void restore_file(const std::string& path, RestoreResult& result) {
  // Gone already, in particular inside a folder removed before: nothing to do, nothing to say.
  const auto found = sys::metadata(path);
  if (!found) return;
  const auto removed = found->is_directory ? sys::remove_tree(path) : sys::remove_file(path);
  if (removed) {
    ++result.restored_files;
  } else {
    result.errors.push_back("删除文件失败 " + path + ": " + removal_reason(removed.error(), path));
  }
}

bool key_exists(sys::Hive hive, const std::string& path) {
  return static_cast<bool>(sys::RegistryKey::open(hive, path));
}

// A snapshot entry carries no hive, and the key was in neither hive before the installation:
// it is deleted wherever it is now, and counted once. A hive where it is not is no failure.
void restore_key(const std::string& entry, RestoreResult& result) {
  const std::size_t slash = entry.find('\\');
  if (slash == std::string::npos ||
      !std::string_view(entry).substr(0, slash).starts_with("SOFTWARE")) {
    return;
  }
  // A name the registry would read otherwise (a NUL ends it early) names no key of the
  // snapshot's; it is refused aloud, not passed over.
  if (!sys::is_clean_key_path(entry)) {
    result.errors.push_back("删除注册表失败 " + entry + ": " +
                            removal_reason(sys::RemoveError{true, {}}, entry));
    return;
  }
  bool removed = false;
  std::optional<std::string> failure;
  for (sys::Hive hive : {sys::Hive::kLocalMachine, sys::Hive::kCurrentUser}) {
    const auto deleted = sys::delete_key_tree(hive, entry);
    if (deleted) {
      removed = true;
    } else if (deleted.error().refused) {
      // The same refusal in every hive; worth a message only where there is a key to refuse.
      if (key_exists(sys::Hive::kLocalMachine, entry) ||
          key_exists(sys::Hive::kCurrentUser, entry)) {
        failure = removal_reason(deleted.error(), entry);
      }
      break;
    } else if (!sys::is_not_found(deleted.error().os) && !failure) {
      failure = removal_reason(deleted.error(), entry);
    }
  }
  if (failure) {
    result.errors.push_back("删除注册表失败 " + entry + ": " + *failure);
  } else if (removed) {
    ++result.restored_registry;
  }
}

}  // namespace

RestoreResult restore_diff(const SnapshotDiff& diff) {
  RestoreResult result;
  for (const std::string& path : diff.added_files) restore_file(path, result);
  for (const std::string& entry : diff.added_registry) restore_key(entry, result);
  return result;
}

}  // namespace keldrin
