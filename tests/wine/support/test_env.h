// Real folders, files, registry keys and processes for the tests that run under Wine. Each owner
// removes what it created.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/process.h"
#include "system/registry.h"

namespace keldrin::test {

// A fresh folder below the temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "\\" + std::string(name); }

 private:
  std::string path_;
};

// Writes `length` bytes (or the given text) to a file, creating its folders.
void write_file(const std::string& path, std::size_t length);
void write_text_file(const std::string& path, std::string_view text);
std::string read_text_file(const std::string& path);
bool exists(const std::string& path);

// A registry key created for a test and deleted with its subtree at the end.
class TestKey {
 public:
  TestKey(sys::Hive hive, std::string path);
  ~TestKey();
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  const std::string& path() const { return path_; }
  void set(std::string_view name, DWORD type, const void* data, DWORD length) const;
  void set_text(std::string_view name, std::string_view value, DWORD type = REG_SZ) const;
  void set_multi(std::string_view name, const std::vector<std::string>& values) const;
  void set_dword(std::string_view name, std::uint32_t value) const;

 private:
  sys::Hive hive_;
  std::string path_;
  HKEY key_ = nullptr;
};

// Makes `folder` the process's current folder for the owner's lifetime, then puts the old one
// back.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::wstring previous_;
};

// Whether the key exists (can be opened for reading).
bool key_exists(sys::Hive hive, std::string_view path);

// A name that no other test run uses, for keys and folders.
std::string unique_name(std::string_view prefix);

// The path of a new registration below the user's or the machine's uninstall key.
inline constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
std::string new_registration_path(std::string_view prefix);

// The folder of the running test executable (the build folder's executables live there).
std::string executable_folder();

// Environment variables of this process, which the programs it starts inherit, set for the
// owner's lifetime and removed after it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> variables);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::string> names_;
};

// The names of the files in the temp folder that start with `prefix`.
std::vector<std::string> temp_files_named(std::string_view prefix);

// The private memory committed in this process: what the system has promised it, touched or not
// (a block set aside and never written counts in full).
std::uint64_t committed_private_bytes();

// Runs one of this build's executables with the arguments, capturing its output; `input` is
// what it reads on standard input (then closed).
sys::CapturedRun run_build_executable(std::string_view name,
                                      const std::vector<std::string>& arguments,
                                      std::string_view input = {});

}  // namespace keldrin::test
