/*
 * Scoped helpers for the Wine tests that undo their effect when they end: temp directories are
 * removed, registry keys deleted, the current folder restored and environment variables cleared.
 * Alongside them are file reading and writing, random unique names, a listing of temp files by
 * prefix and a sum of committed private memory. run_build_executable starts a program from the
 * test executable's folder with piped standard streams and a time limit.
 */
#include "wine/support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "system/command_line.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/wide.h"
#include "wine/support/watchdog.h"

namespace keldrin::test {

bool key_exists(sys::Hive hive, std::string_view path) {
  return sys::RegistryKey::open(hive, path).has_value();
}

// Only the first 6 of the 16 random bytes are used, two lowercase hex digits each, so the name is
// the prefix plus 12 characters; a byte 0xa7 adds "a7".
std::string unique_name(std::string_view prefix) {
  auto bytes = sys::random_bytes16();
  std::string name(prefix);
  static const char* kHex = "0123456789abcdef";
  for (int i = 0; i < 6; ++i) {
    name.push_back(kHex[(*bytes)[i] >> 4]);
    name.push_back(kHex[(*bytes)[i] & 15]);
  }
  return name;
}

std::string new_registration_path(std::string_view prefix) {
  return std::string(kUninstallKey) + "\\" + unique_name(prefix);
}

TempDir::TempDir() {
  // The temp directory is joined with no separator added, and the random suffix keeps each TempDir
  // on a path of its own.
  path_ = *sys::temp_directory() + unique_name("keldrin-test-");
  std::filesystem::create_directories(std::filesystem::path(sys::to_wide(path_)));
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload turns failures, such as a file still open, into silence rather than an
  // exception.
  std::filesystem::remove_all(std::filesystem::path(sys::to_wide(path_)), ignored);
}

void write_text_file(const std::string& path, std::string_view text) {
  const std::filesystem::path p(sys::to_wide(path));
  // Parent folders are created first, so a nested path like data\payload.bin can be written
  // straight away.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // ASSERT_TRUE here returns from this helper only, but it still marks the test as failed.
  ASSERT_TRUE(out.good()) << path;
}

void write_file(const std::string& path, std::size_t length) {
  write_text_file(path, std::string(length, 'k'));
}

std::string read_text_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(std::filesystem::path(sys::to_wide(path)), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  // Folders count as well as files.
  return ::GetFileAttributesW(sys::to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TestKey::TestKey(sys::Hive hive, std::string path) : hive_(hive), path_(std::move(path)) {
  // RegCreateKeyExW also opens a key that already exists, and the destructor deletes the whole
  // tree either way.
  const LSTATUS status = ::RegCreateKeyExW(sys::hive_handle(hive), sys::to_wide(path_).c_str(), 0,
                                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  EXPECT_EQ(status, ERROR_SUCCESS) << path_;
}

TestKey::~TestKey() {
  if (key_) ::RegCloseKey(key_);
  ::RegDeleteTreeW(sys::hive_handle(hive_), sys::to_wide(path_).c_str());
}

void TestKey::set(std::string_view name, DWORD type, const void* data, DWORD length) const {
  EXPECT_EQ(::RegSetValueExW(key_, sys::to_wide(name).c_str(), 0, type,
                             static_cast<const BYTE*>(data), length),
            ERROR_SUCCESS)
      << name;
}

// The length in bytes includes the terminating null, so "ab" is 3 wchar_t, or 6 bytes.
void TestKey::set_text(std::string_view name, std::string_view value, DWORD type) const {
  const std::wstring wide = sys::to_wide(value);
  set(name, type, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

// Each string ends in a null and the whole list in one more, so {"a","b"} becomes a\0b\0\0, 10
// bytes; an empty list is a single null.
void TestKey::set_multi(std::string_view name, const std::vector<std::string>& values) const {
  std::wstring data;
  for (const std::string& v : values) {
    data += sys::to_wide(v);
    data.push_back(L'\0');
  }
  data.push_back(L'\0');
  set(name, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

void TestKey::set_dword(std::string_view name, std::uint32_t value) const {
  set(name, REG_DWORD, &value, sizeof value);
}

CurrentFolder::CurrentFolder(const std::string& folder) {
  wchar_t buffer[MAX_PATH];
  // GetCurrentDirectoryW returns the number of characters written, not counting the null, and
  // exactly that many are kept.
  previous_.assign(buffer, ::GetCurrentDirectoryW(MAX_PATH, buffer));
  EXPECT_TRUE(::SetCurrentDirectoryW(sys::to_wide(folder).c_str())) << folder;
}

CurrentFolder::~CurrentFolder() {
  ::SetCurrentDirectoryW(previous_.c_str());
}

std::string executable_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer, length);
  // The path is cut at its last backslash or slash, leaving the folder without a trailing
  // separator.
  return sys::from_wide(path.substr(0, path.find_last_of(L"\\/")));
}

ScopedEnvironment::ScopedEnvironment(
    std::initializer_list<std::pair<std::string, std::string>> variables) {
  for (const auto& [name, value] : variables) {
    EXPECT_TRUE(::SetEnvironmentVariableW(sys::to_wide(name).c_str(), sys::to_wide(value).c_str()))
        << name;
    // Only names are kept: the destructor deletes each variable instead of restoring an earlier
    // value.
    names_.push_back(name);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const std::string& name : names_)
    ::SetEnvironmentVariableW(sys::to_wide(name).c_str(), nullptr);
}

// Returns bare file names, not paths, and an empty list when the temp folder or its listing is
// unavailable.
std::vector<std::string> temp_files_named(std::string_view prefix) {
  std::vector<std::string> names;
  const auto folder = sys::temp_directory();
  if (!folder) return names;
  const auto entries = sys::list_directory(*folder);
  if (!entries) return names;
  for (const sys::DirEntry& entry : *entries) {
    if (entry.name.starts_with(prefix)) names.push_back(entry.name);
  }
  return names;
}

std::uint64_t committed_private_bytes() {
  std::uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  // Walks the address space from zero, one region at a time, until VirtualQuery fails or reports a
  // zero-size region.
  for (const char* at = nullptr;
       ::VirtualQuery(at, &region, sizeof region) == sizeof region && region.RegionSize != 0;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
  }
  return total;
}

namespace {

std::string read_all(HANDLE pipe) {
  std::string out;
  char buffer[4096];
  DWORD read = 0;
  // Reading ends when ReadFile fails, as it does once every write end of the pipe is closed, or
  // reads zero bytes.
  while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0)
    out.append(buffer, read);
  return out;
}

}  // namespace

sys::CapturedRun run_build_executable(std::string_view name,
                                      const std::vector<std::string>& arguments,
                                      std::string_view input) {
  // Not the system layer's run: this one feeds `input` through a pipe and has a time limit.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  // The pipes are created inheritable, then the parent's ends are made non-inheritable, so the
  // child holds only its own ends and sees end of input once in_write is closed.
  EXPECT_TRUE(::CreatePipe(&in_read, &in_write, &inheritable, 0) &&
              ::CreatePipe(&out_read, &out_write, &inheritable, 0) &&
              ::CreatePipe(&err_read, &err_write, &inheritable, 0));
  ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  std::wstring command_line = sys::to_wide(
      sys::build_command_line(executable_folder() + "\\" + std::string(name), arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION info{};
  const BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  EXPECT_TRUE(started) << name;
  // The parent closes the child's ends so that, once the child exits, no write end remains and the
  // readers reach end of file.
  for (HANDLE child_end : {in_read, out_write, err_write}) ::CloseHandle(child_end);
  // All input is written in one call, and closing in_write afterwards gives the child end of
  // input.
  DWORD written = 0;
  ::WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  ::CloseHandle(in_write);
  sys::CapturedRun run;
  // The readers run on their own threads, so the child is not stalled by a full output pipe while
  // the parent waits for it to exit.
  std::thread error_reader([&] { run.standard_error = read_all(err_read); });
  std::thread output_reader([&] { run.standard_output = read_all(out_read); });
  const std::string what = std::string(name) + " to end";
  if (started) {
    // A program that overruns is ended, so that its pipes close and the readers return.
    if (!wait_for_handle(info.hProcess, std::chrono::minutes(2), what)) {
      ::TerminateProcess(info.hProcess, 124);
    }
    // After a termination the exit code read back is 124; when the process never started,
    // exit_code keeps its default.
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    run.exit_code = code;
    ::CloseHandle(info.hProcess);
    ::CloseHandle(info.hThread);
  }
  join(output_reader, "the standard output of " + what);
  join(error_reader, "the standard error of " + what);
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  return run;
}

}  // namespace keldrin::test
