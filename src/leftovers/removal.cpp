#include "leftovers/removal.h"

#include <optional>
#include <string>

#include "commands/app_error.h"
#include "leftovers/items.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/protected_paths.h"
#include "system/reg_tool.h"
#include "system/registry.h"
#include "system/scheduled_tasks.h"
#include "system/services.h"

namespace keldrin {
namespace {

// What became of one item: removed, skipped (nothing there to remove), or failed with a reason.
struct Outcome {
  enum Kind { kRemoved, kSkipped, kFailed } kind;
  std::string reason;
};

Outcome removed() {
  return {Outcome::kRemoved, {}};
}
Outcome skipped() {
  return {Outcome::kSkipped, {}};
}
Outcome failed(std::string reason) {
  return {Outcome::kFailed, std::move(reason)};
}

std::string refusal(std::string_view path) {
  return AppError::protected_component(std::string(path)).message();
}

Outcome remove_failure(const sys::RemoveError& error, std::string_view path) {
  return failed(removal_reason(error, path));
}

// A file, or a folder with everything in it. A link is removed as a link: what it points to is
// not this item. Critical folders are refused by remove_tree before anything is deleted.
Outcome remove_file_item(const LeftoverItem& item) {
  if (!sys::metadata(item.path)) return skipped();
  if (auto r = sys::remove_tree(item.path); !r) return remove_failure(r.error(), item.path);
  return removed();
}

// The key is deleted only once its backup is on disk: the user was told that registry keys are
// backed up first.
Outcome remove_registry_item(const LeftoverItem& item, DeleteResult& result) {
  const std::optional<RegistryItemPath> parsed = parse_registry_item_path(item.path);
  if (!parsed) return skipped();
  const sys::Hive hive = parsed->local_machine ? sys::Hive::kLocalMachine : sys::Hive::kCurrentUser;
  // Refusals first, so a refused key leaves no backup behind.
  if (!sys::is_clean_key_path(parsed->key) || sys::is_protected_key(parsed->key)) {
    return failed(refusal(item.path));
  }
  if (auto key = sys::RegistryKey::open(hive, parsed->key); !key) {
    return failed(sys::os_error_text(key.error()));
  }

  const auto temp = sys::temp_directory();
  if (!temp) return failed("注册表备份失败，未删除: " + sys::os_error_text(temp.error()));
  const auto random = sys::random_bytes16();
  if (!random) return failed("注册表备份失败，未删除: " + sys::os_error_text(random.error()));
  const std::string backup = backup_file_path(*temp, *random);
  const auto exported = sys::reg_export(reg_key_name(item.path, *parsed), backup);
  if (!exported) return failed("注册表备份失败，未删除: " + sys::os_error_text(exported.error()));
  if (*exported != 0) {
    return failed("注册表备份失败，未删除: reg export 返回 " + std::to_string(*exported));
  }
  if (auto written = sys::metadata(backup); !written || written->is_directory) {
    return failed("注册表备份失败，未删除: 备份文件不存在 " + backup);
  }
  result.backups.push_back(backup);

  if (auto r = sys::delete_key_tree(hive, parsed->key); !r) {
    return remove_failure(r.error(), item.path);
  }
  return removed();
}

// The service's key only: the service is not stopped and the service manager is not asked.
Outcome remove_service_item(const LeftoverItem& item) {
  const std::optional<std::string_view> name = service_name_of(item.path);
  if (!name) return skipped();
  const std::string key = std::string(sys::kServicesKeyPath) + "\\" + std::string(*name);
  // An empty name would be the services key itself; a NUL in it, too, as the system reads it.
  if (name->empty() || !sys::is_clean_key_path(key) || sys::is_protected_key(key)) {
    return failed(refusal(item.path));
  }
  // Drivers that the boot loader or the kernel start: without them Windows may not start.
  if (const auto start = sys::service_start_type(*name);
      start && (*start == sys::kBootStart || *start == sys::kSystemStart)) {
    return failed(AppError::protected_component(std::string(*name) +
                                                " (Start=" + std::to_string(*start) +
                                                ": 由引导程序或内核启动的驱动)")
                      .message());
  }
  if (auto r = sys::delete_key_tree(sys::Hive::kLocalMachine, key); !r) {
    return remove_failure(r.error(), item.path);
  }
  return removed();
}

Outcome remove_task_item(const LeftoverItem& item) {
  const auto deleted = sys::delete_scheduled_task(item.path);
  if (!deleted) return remove_failure(deleted.error(), item.path);
  return *deleted == sys::TaskDeletion::kDeleted ? removed() : skipped();
}

Outcome remove_item(const LeftoverItem& item, DeleteResult& result) {
  switch (item.category) {
    case LeftoverCategory::kFile:
      return remove_file_item(item);
    case LeftoverCategory::kRegistry:
      return remove_registry_item(item, result);
    case LeftoverCategory::kService:
      return remove_service_item(item);
    case LeftoverCategory::kScheduledTask:
      return remove_task_item(item);
  }
  return skipped();
}

}  // namespace

DeleteResult delete_leftovers(const DeleteRequest& request) {
  DeleteResult result;
  for (const LeftoverItem& item : request.items) {
    const Outcome outcome = remove_item(item, result);
    if (outcome.kind == Outcome::kRemoved) {
      ++result.deleted;
    } else if (outcome.kind == Outcome::kFailed) {
      ++result.failed;
      result.errors.push_back(removal_failure(item.category, item.path, outcome.reason));
    }
  }
  return result;
}

Result<void> restore_registry_backup(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const auto temp = sys::temp_directory();
  // The name as backups are named, directly in the temporary folder (the backups' paths have
  // two backslashes in a row there, which the comparison leaves aside).
  const bool ours = slash != std::string::npos && temp &&
                    is_backup_file_name(std::string_view(path).substr(slash + 1)) &&
                    sys::comparable_path(path.substr(0, slash)) == sys::comparable_path(*temp);
  if (!ours) return unexpected(AppError::other("不是克德林的注册表备份: " + path));
  if (!sys::is_file(path)) return unexpected(AppError::other("注册表备份不存在: " + path));
  const auto imported = sys::reg_import(path);
  if (!imported) {
    return unexpected(
        AppError::other("恢复注册表备份失败: " + sys::os_error_text(imported.error())));
  }
  if (*imported != 0) {
    return unexpected(
        AppError::other("恢复注册表备份失败: reg import 返回 " + std::to_string(*imported)));
  }
  return {};
}

}  // namespace keldrin
