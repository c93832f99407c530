// Starting programs: directly (no shell, no elevation request), without a console window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/os_error.h"

namespace keldrin::sys {

// Finds a program named without a folder the way the system's own tools are found: the system
// folder, the Windows folder, then the PATH folders; never the current or the application folder
// (a planted copy there must not run). ".exe" is appended when the name has no extension.
// Any other path is returned unchanged.
SysResult<std::string> resolve_program(std::string_view program);

// "<system folder>\<file name>": where the system's own tools (reg.exe, ...) are started from, by
// that full path, so that no copy beside Keldrin or in the current folder runs in their place.
SysResult<std::string> system_program(std::string_view file_name);

struct CapturedRun {
  std::uint32_t exit_code = 0;
  std::string standard_output;
  std::string standard_error;
};

// Runs `program` with `arguments`, standard input empty, standard output and error read to their
// end (concurrently, so a chatty child cannot block), and waits for it.
SysResult<CapturedRun> run_capture(std::string_view program,
                                   const std::vector<std::string>& arguments);

// Runs `program` with `arguments` and this process's standard handles; waits without a time limit
// for that process (not for processes it starts itself).
SysResult<std::uint32_t> run_wait(std::string_view program,
                                  const std::vector<std::string>& arguments);

enum class StandardStreams {
  kInherited,  // this process's standard handles
  kDrained,    // empty standard input; standard output and error read and dropped
};

// Runs `program` with `arguments` in a job object of its own and waits, without a time limit,
// until it has ended and then until no process of its job whose program lies in one of
// `waited_folders` runs: the copy of itself that an uninstaller starts and hands its work to is
// waited for; a process elsewhere that it leaves running (a browser) is not. The exit code is the
// started process's. Drained output is read until the wait is over (a process left running may
// hold the pipes for ever). Where the system refuses to put the process in a job, the process
// alone is waited for.
SysResult<std::uint32_t> run_in_job(std::string_view program,
                                    const std::vector<std::string>& arguments,
                                    StandardStreams streams,
                                    const std::vector<std::string>& waited_folders);

}  // namespace keldrin::sys
