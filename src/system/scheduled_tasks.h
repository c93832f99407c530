// Scheduled tasks, through the Task Scheduler's own interface: it removes a task's definition
// and its entries in the registry's task cache together, as nothing else can.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <taskschd.h>

#include "system/handles.h"
#include "system/os_error.h"

namespace keldrin::sys {

enum class TaskDeletion { kDeleted, kNotFound };

// Deletes the task registered under `task_path` ("\Vendor\Updater": folders, then the task's
// name). Refused, before the scheduler is asked, for a path that is not clean or names one of
// Windows' own tasks (is_clean_task_path): the scheduler keeps its tasks as files, and
// "\..\notepad.exe" would name a file of the system folder. kNotFound when the scheduler knows no
// such task or folder. Errors carry a Win32 code where the scheduler's answer has one, else the
// HRESULT itself.
Expected<TaskDeletion, RemoveError> delete_scheduled_task(std::string_view task_path);

// Reads registered tasks through one connection to the scheduler.
class TaskReader {
 public:
  TaskReader();
  TaskReader(const TaskReader&) = delete;
  TaskReader& operator=(const TaskReader&) = delete;

  // The programs the task starts (its program actions), environment references expanded; empty
  // when the scheduler knows no such task or cannot be reached.
  std::vector<std::string> programs(std::string_view task_path) const;

 private:
  ComScope com_;
  UniqueCom<ITaskService> service_;
};

}  // namespace keldrin::sys
