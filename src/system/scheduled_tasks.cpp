#include "system/scheduled_tasks.h"

#include <windows.h>
#include <taskschd.h>

#include <string>

#include "system/handles.h"
#include "system/protected_paths.h"
#include "system/wide.h"

namespace keldrin::sys {
namespace {

OsError error_of(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
    return OsError{static_cast<std::uint32_t>(HRESULT_CODE(hr))};
  return OsError{static_cast<std::uint32_t>(hr)};
}

UniqueBstr bstr(std::string_view text) {
  return UniqueBstr(::SysAllocString(to_wide(text).c_str()));
}

}  // namespace

Expected<TaskDeletion, RemoveError> delete_scheduled_task(std::string_view task_path) {
  if (!is_clean_task_path(task_path)) return unexpected(RemoveError{true, {}});
  const std::size_t slash = task_path.rfind('\\');
  const std::string_view name =
      slash == std::string_view::npos ? task_path : task_path.substr(slash + 1);
  std::string_view folder_path = slash == std::string_view::npos ? "" : task_path.substr(0, slash);
  if (folder_path.empty()) folder_path = "\\";
  // A path ending in a backslash names a folder, never a task.
  if (name.empty()) return TaskDeletion::kNotFound;

  // The scheduler's objects work from either kind of apartment, so a thread keeps the one it has.
  const ComScope com(COINIT_MULTITHREADED);
  UniqueCom<ITaskService> service;
  HRESULT hr = ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskService, reinterpret_cast<void**>(service.put()));
  if (FAILED(hr)) return unexpected(RemoveError{false, error_of(hr)});
  VARIANT none;
  ::VariantInit(&none);  // this machine, the caller's own account
  hr = service.get()->Connect(none, none, none, none);
  if (FAILED(hr)) return unexpected(RemoveError{false, error_of(hr)});

  const UniqueBstr folder_name = bstr(folder_path);
  const UniqueBstr task_name = bstr(name);
  if (!folder_name || !task_name) return unexpected(RemoveError{false, OsError{ERROR_OUTOFMEMORY}});
  UniqueCom<ITaskFolder> folder;
  hr = service.get()->GetFolder(folder_name.get(), folder.put());
  if (is_not_found(error_of(hr))) return TaskDeletion::kNotFound;
  if (FAILED(hr)) return unexpected(RemoveError{false, error_of(hr)});
  hr = folder.get()->DeleteTask(task_name.get(), 0);
  if (is_not_found(error_of(hr))) return TaskDeletion::kNotFound;
  if (FAILED(hr)) return unexpected(RemoveError{false, error_of(hr)});
  return TaskDeletion::kDeleted;
}

}  // namespace keldrin::sys
