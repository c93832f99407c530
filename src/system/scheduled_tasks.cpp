/*
 * Reads the programs that scheduled tasks run, and deletes tasks, through the Task Scheduler's COM
 * interfaces. A task path is split into its folder and its name, each made into a BSTR, and the
 * connected service gives the folder and then the task. TaskReader connects once when it is built
 * and reuses that service for every programs call, while delete_scheduled_task opens its own COM
 * scope and connection on each call. Failed HRESULTs become OsError through error_of.
 */
#include "system/scheduled_tasks.h"

#include <windows.h>
#include <taskschd.h>

#include <string>
#include <utility>

#include "base/ascii.h"
#include "system/environment.h"
#include "system/handles.h"
#include "system/protected_paths.h"
#include "system/wide.h"

namespace keldrin::sys {
namespace {

// An HRESULT wrapping a Win32 error gives back the bare Win32 code (0x80070002 becomes
// ERROR_FILE_NOT_FOUND), so callers compare it with Win32 codes; any other failure keeps the whole
// HRESULT as its code.
OsError error_of(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
    return OsError{static_cast<std::uint32_t>(HRESULT_CODE(hr))};
  return OsError{static_cast<std::uint32_t>(hr)};
}

UniqueBstr bstr(std::string_view text) {
  return UniqueBstr(::SysAllocString(to_wide(text).c_str()));
}

// The scheduler of this machine, for the caller's own account. Its objects work from either kind
// of apartment, so a thread keeps the one it has.
SysResult<UniqueCom<ITaskService>> connect_scheduler() {
  UniqueCom<ITaskService> service;
  HRESULT hr = ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskService, reinterpret_cast<void**>(service.put()));
  if (FAILED(hr)) return unexpected(error_of(hr));
  // Four empty variants ask Connect for the local machine and the caller's own credentials.
  VARIANT none;
  ::VariantInit(&none);
  hr = service.get()->Connect(none, none, none, none);
  if (FAILED(hr)) return unexpected(error_of(hr));
  return service;
}

// "\Vendor\Updater" as its folder ("\Vendor", or "\" for the root) and its name.
std::pair<std::string_view, std::string_view> split_task_path(std::string_view task_path) {
  // "\Vendor\Updater" splits at the last backslash into "\Vendor" and "Updater"; "\Updater" leaves
  // an empty folder, which becomes "\", and so does a bare "Updater" with no backslash.
  const std::size_t slash = task_path.rfind('\\');
  const std::string_view name =
      slash == std::string_view::npos ? task_path : task_path.substr(slash + 1);
  std::string_view folder = slash == std::string_view::npos ? "" : task_path.substr(0, slash);
  if (folder.empty()) folder = "\\";
  return {folder, name};
}

}  // namespace

// When connecting fails, service_ stays empty and every programs call returns an empty list.
TaskReader::TaskReader() : com_(COINIT_MULTITHREADED) {
  if (auto service = connect_scheduler()) service_ = std::move(*service);
}

std::vector<std::string> TaskReader::programs(std::string_view task_path) const {
  std::vector<std::string> out;
  const auto [folder_path, name] = split_task_path(task_path);
  const UniqueBstr folder_name = bstr(folder_path);
  const UniqueBstr task_name = bstr(name);
  UniqueCom<ITaskFolder> folder;
  UniqueCom<IRegisteredTask> task;
  UniqueCom<ITaskDefinition> definition;
  UniqueCom<IActionCollection> actions;
  LONG count = 0;
  // Each step runs only if the ones before it succeeded; any failure, a missing task included,
  // gives the empty list.
  if (!service_ || name.empty() || !folder_name || !task_name ||
      FAILED(service_.get()->GetFolder(folder_name.get(), folder.put())) ||
      FAILED(folder.get()->GetTask(task_name.get(), task.put())) ||
      FAILED(task.get()->get_Definition(definition.put())) ||
      FAILED(definition.get()->get_Actions(actions.put())) ||
      FAILED(actions.get()->get_Count(&count))) {
    return out;
  }
  for (LONG i = 1; i <= count; ++i) {  // the collection counts from 1
    UniqueCom<IAction> action;
    UniqueCom<IExecAction> exec;
    BSTR path = nullptr;
    // Only exec actions have a program path: other action kinds fail QueryInterface and are
    // skipped.
    if (SUCCEEDED(actions.get()->get_Item(i, action.put())) &&
        SUCCEEDED(
            action.get()->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.put()))) &&
        SUCCEEDED(exec.get()->get_Path(&path)) && path != nullptr) {
      const UniqueBstr owned(path);
      // Variables are expanded before surrounding quotes are stripped, and an empty result is
      // dropped.
      std::string program(without_quotes(expand_environment(from_wide(path))));
      if (!program.empty()) out.push_back(std::move(program));
    }
  }
  return out;
}

Expected<TaskDeletion, RemoveError> delete_scheduled_task(std::string_view task_path) {
  // A path that is not clean is refused (RemoveError with its first field true) before COM is
  // touched.
  if (!is_clean_task_path(task_path)) return unexpected(RemoveError{true, {}});
  const auto [folder_path, name] = split_task_path(task_path);
  // A path ending in a backslash names a folder, never a task.
  if (name.empty()) return TaskDeletion::kNotFound;

  const ComScope com(COINIT_MULTITHREADED);
  auto service = connect_scheduler();
  if (!service) return unexpected(RemoveError{false, service.error()});

  const UniqueBstr folder_name = bstr(folder_path);
  const UniqueBstr task_name = bstr(name);
  if (!folder_name || !task_name) return unexpected(RemoveError{false, OsError{ERROR_OUTOFMEMORY}});
  UniqueCom<ITaskFolder> folder;
  HRESULT hr = service->get()->GetFolder(folder_name.get(), folder.put());
  // A missing folder or task means there is nothing to delete, which is reported as kNotFound, not
  // as a failure.
  if (is_not_found(error_of(hr))) return TaskDeletion::kNotFound;
  if (FAILED(hr)) return unexpected(RemoveError{false, error_of(hr)});
  hr = folder.get()->DeleteTask(task_name.get(), 0);
  if (is_not_found(error_of(hr))) return TaskDeletion::kNotFound;
  if (FAILED(hr)) return unexpected(RemoveError{false, error_of(hr)});
  return TaskDeletion::kDeleted;
}

}  // namespace keldrin::sys
