// Job objects: a started program together with every process it starts in turn, so that its
// caller can tell when the work it handed on has ended too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/handles.h"
#include "system/os_error.h"

namespace keldrin::sys {

class Job {
 public:
  // A job whose processes may still break away when they ask to (CREATE_BREAKAWAY_FROM_JOB):
  // a program that needs that must not fail because it was started in a job. Closing the job
  // ends none of its processes.
  static SysResult<Job> create();

  // Puts a process (started suspended, before it can start others) into the job.
  SysResult<void> assign(HANDLE process) const;

  // The ids of the processes in the job that have not ended.
  SysResult<std::vector<std::uint32_t>> process_ids() const;

  // Waits until no process of the job whose program lies in one of `folders` is running, with
  // no time limit. Processes whose program lies elsewhere (a browser opened on a farewell page)
  // are not waited for, nor are those whose program cannot be read. The job is looked at again
  // each time one of them ends, so the copies that a waited process starts are waited for too.
  SysResult<void> wait_for_processes_in(const std::vector<std::string>& folders) const;

 private:
  explicit Job(UniqueHandle handle) : handle_(std::move(handle)) {}
  UniqueHandle handle_;
};

}  // namespace keldrin::sys
