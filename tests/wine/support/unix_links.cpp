/*
 * Runs Unix shell commands from Windows tests under Wine and reports how they ended. The Wine
 * export that maps Windows paths to Unix paths is looked up at run time; its absence means "not
 * under Wine", so every entry point then answers empty or false. UnixScript starts /bin/sh at once
 * and cannot wait on the process, so the command is wrapped to leave a "passed" or "failed" marker
 * in the script's own TempDir, and wait() polls for either. run_unix_script and make_unix_link are
 * one-shot wrappers that construct a UnixScript and wait on it straight away.
 */
#include "wine/support/unix_links.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "system/command_line.h"
#include "system/wide.h"
#include "wine/support/test_env.h"
#include "wine/support/watchdog.h"

namespace keldrin::test {
namespace {

using UnixFileName = char* (*)(const wchar_t*);

// GetProcAddress yields null outside Wine; the cast goes through void* because a
// function-pointer-to-function-pointer cast from FARPROC is not direct.
UnixFileName unix_file_name() {
  return reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

}  // namespace

bool unix_tools_available() {
  return unix_file_name() != nullptr;
}

// Returns empty both outside Wine and when the export refuses the path, so callers cannot tell
// these apart from an empty result.
std::string unix_path(const std::string& windows_path) {
  const UnixFileName convert = unix_file_name();
  if (convert == nullptr) return {};
  char* path = convert(sys::to_wide(windows_path).c_str());
  if (path == nullptr) return {};
  // The export returns a buffer on the process heap, so it is copied out before being released
  // with HeapFree.
  std::string out(path);
  ::HeapFree(::GetProcessHeap(), 0, path);
  return out;
}

UnixScript::UnixScript(const std::string& script, const std::vector<std::string>& arguments)
    : script_(script) {
  // Without Wine, started_ stays false, so wait() answers false without polling.
  if (!unix_tools_available()) return;
  // Wine starts a Unix program without a handle to wait on: the script says how it ended by
  // leaving a file behind. $0 and $1 name the two outcomes; the script's own arguments follow
  // as $1, $2, ... once they are shifted away.
  std::vector<std::string> line = {"-c",
                                   "ok=\"$0\"; bad=\"$1\"; shift; if (" + script +
                                       "); then touch \"$ok\"; else touch \"$bad\"; fi",
                                   unix_path(dir_ / "passed"), unix_path(dir_ / "failed")};
  // Caller arguments come after the two marker paths, which the script's shift removes, so they
  // become $1, $2, ...
  line.insert(line.end(), arguments.begin(), arguments.end());
  std::wstring command_line = sys::to_wide(sys::build_command_line("sh", line));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  started_ = ::CreateProcessW(L"Z:\\bin\\sh", command_line.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &startup, &info);
  EXPECT_TRUE(started_) << "the Unix shell did not start: " << ::GetLastError();
  // Neither handle is waited on, since completion is read from the marker files, so both are
  // closed at once.
  if (info.hProcess) ::CloseHandle(info.hProcess);
  if (info.hThread) ::CloseHandle(info.hThread);
}

bool UnixScript::wait() {
  if (!started_) return false;
  const std::string passed = dir_ / "passed";
  const std::string failed = dir_ / "failed";
  // Polls for up to 60 s for either marker; true only when "passed" is the one that appeared. A
  // timeout records a test failure through poll_until and answers false.
  return poll_until([&] { return exists(passed) || exists(failed); }, std::chrono::seconds(60),
                    "a Unix script to end: " + script_) &&
         exists(passed);
}

bool run_unix_script(const std::string& script, const std::vector<std::string>& arguments) {
  return UnixScript(script, arguments).wait();
}

bool make_unix_link(const std::string& target, const std::string& link) {
  // Both paths are converted first; a failed conversion gives an empty argument, and ln then
  // fails, so this answers false.
  return run_unix_script("ln -s \"$1\" \"$2\"", {unix_path(target), unix_path(link)});
}

}  // namespace keldrin::test
