// Symbolic links made during a test. Wine's CreateSymbolicLinkW makes nothing, so they are made
// by the Unix side's own tools, which Wine runs when it is asked to start a Unix program. Only
// under Wine: elsewhere each call answers false and the test skips.
#pragma once

#include <string>
#include <vector>

#include "wine/support/test_env.h"

namespace keldrin::test {

// Whether Unix programs can be run from here (the test runs under Wine).
bool unix_tools_available();

// The Unix path of a Windows path.
std::string unix_path(const std::string& windows_path);

// `script` run with /bin/sh, `arguments` as $1, $2, ..., started at once and waited for later.
class UnixScript {
 public:
  UnixScript(const std::string& script, const std::vector<std::string>& arguments);
  // Waits (bounded) until the script has ended; false when it failed or did not end in time.
  bool wait();

 private:
  std::string script_;
  TempDir dir_;  // where the script leaves the file that says how it ended
  bool started_ = false;
};

// Runs `script` with /bin/sh, `arguments` as $1, $2, ..., and waits (bounded) until it has
// ended. False when it failed or did not end in time.
bool run_unix_script(const std::string& script, const std::vector<std::string>& arguments);

// Makes `link` a symbolic link to `target` (both Windows paths).
bool make_unix_link(const std::string& target, const std::string& link);

}  // namespace keldrin::test
