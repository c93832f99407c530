#include "system/process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/hex.h"
#include "system/command_line.h"
#include "system/environment.h"
#include "system/handles.h"
#include "system/job.h"
#include "system/wide.h"

namespace keldrin::sys {
namespace {

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

template <UINT (*Query)(LPWSTR, UINT)>
std::wstring system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = Query(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

UINT get_system_directory(LPWSTR buffer, UINT size) {
  return ::GetSystemDirectoryW(buffer, size);
}
UINT get_windows_directory(LPWSTR buffer, UINT size) {
  return ::GetWindowsDirectoryW(buffer, size);
}

// An inheritable duplicate of a handle, for passing exactly that handle to a child.
UniqueHandle inheritable_copy(HANDLE handle) {
  UniqueHandle copy;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return copy;
  ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), copy.put(), 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  return copy;
}

struct StdHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// Starts the program; only the given standard handles are inherited, nothing else this process
// holds (another thread may be creating inheritable handles at the same time). With a job, the
// program is started suspended and put into the job before it can start anything itself.
SysResult<UniqueHandle> start(std::string_view program, const std::vector<std::string>& arguments,
                              const StdHandles& std_handles, const Job* job = nullptr) {
  const std::wstring application = to_wide(program);
  std::wstring command_line = to_wide(build_command_line(program, arguments));

  std::vector<HANDLE> inherited;
  for (HANDLE h : {std_handles.input, std_handles.output, std_handles.error}) {
    if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) {
      inherited.push_back(h);
    }
  }
  SIZE_T attribute_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
  std::vector<std::uint8_t> attribute_buffer(attribute_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) {
    return unexpected(last_error());
  }
  struct AttributeListOwner {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeListOwner() { ::DeleteProcThreadAttributeList(list); }
  } attribute_owner{attributes};
  if (!inherited.empty() && !::UpdateProcThreadAttribute(
                                attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return unexpected(last_error());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = std_handles.input;
  startup.StartupInfo.hStdOutput = std_handles.output;
  startup.StartupInfo.hStdError = std_handles.error;
  startup.lpAttributeList = attributes;

  PROCESS_INFORMATION info{};
  const DWORD suspended = job ? CREATE_SUSPENDED : 0;
  if (!::CreateProcessW(
          application.c_str(), command_line.data(), nullptr, nullptr,
          inherited.empty() ? FALSE : TRUE,
          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | suspended,
          nullptr, nullptr, &startup.StartupInfo, &info)) {
    return unexpected(last_error());
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  if (job) {
    // A job is refused where this process's own job allows no other (before Windows 8); the
    // program then runs outside one, as it would have without us.
    (void)job->assign(process.get());
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      const OsError error = last_error();
      ::TerminateProcess(process.get(), 1);
      return unexpected(error);
    }
  }
  return process;
}

SysResult<std::uint32_t> wait_for_exit(const UniqueHandle& process) {
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0)
    return unexpected(last_error());
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return unexpected(last_error());
  return static_cast<std::uint32_t>(code);
}

// The read end of a pipe for a child's output, and the end the child writes to. The pipe is
// named so that its read end can be read asynchronously: a read still waiting when the caller's
// wait is over is given up, even while a process that outlived the wait keeps the pipe open.
struct OutputPipe {
  UniqueHandle read;
  UniqueHandle write;  // inheritable
};

SysResult<OutputPipe> make_output_pipe() {
  static std::atomic<unsigned> counter{0};
  auto random = random_bytes16();
  if (!random) return unexpected(random.error());
  std::wstring name = L"\\\\.\\pipe\\keldrin-output-" + std::to_wstring(::GetCurrentProcessId()) +
                      L"-" + std::to_wstring(counter++) + L"-" + to_wide(encode_hex(*random));
  OutputPipe pipe;
  // One instance, the first by that name: nobody else can have made it or connect to it.
  pipe.read.reset(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0,
      nullptr));
  if (!pipe.read) return unexpected(last_error());
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  pipe.write.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.write) return unexpected(last_error());
  return pipe;
}

// Reads and drops what comes through the pipe until every writer has closed it or `stop` is
// signalled.
void drain(HANDLE pipe, HANDLE stop) {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return;
  char buffer[4096];
  while (::WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD read = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped)) {
      if (::GetLastError() != ERROR_IO_PENDING) return;  // broken pipe: the writers are gone
      const HANDLE events[] = {event.get(), stop};
      if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, &overlapped);
        ::GetOverlappedResult(pipe, &overlapped, &read, TRUE);
        return;
      }
    }
    if (!::GetOverlappedResult(pipe, &overlapped, &read, TRUE)) return;
  }
}

void read_to_end(HANDLE pipe, std::string& out) {
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0)
    out.append(buffer, read);
}

}  // namespace

SysResult<std::string> resolve_program(std::string_view program) {
  if (!is_bare_program_name(program)) return std::string(program);
  std::wstring name = to_wide(program);
  if (name.find(L'.') == std::wstring::npos) name += L".exe";

  std::vector<std::wstring> folders = {system_folder<get_system_directory>(),
                                       system_folder<get_windows_directory>()};
  std::wstring path_variable(32767, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"PATH", path_variable.data(),
                                                 static_cast<DWORD>(path_variable.size()));
  path_variable.resize(length < path_variable.size() ? length : 0);
  for (std::size_t start = 0; start <= path_variable.size();) {
    std::size_t end = path_variable.find(L';', start);
    if (end == std::wstring::npos) end = path_variable.size();
    std::wstring folder = path_variable.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    // A relative PATH entry would make the current folder part of the search.
    if (folder.size() >= 3 && ((folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
                               folder.starts_with(L"\\\\"))) {
      folders.push_back(std::move(folder));
    }
    start = end + 1;
  }
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    std::wstring candidate = folder;
    if (candidate.back() != L'\\' && candidate.back() != L'/') candidate.push_back(L'\\');
    candidate += name;
    if (is_file(candidate)) return from_wide(candidate);
  }
  return unexpected(OsError{ERROR_FILE_NOT_FOUND});
}

SysResult<std::string> system_program(std::string_view file_name) {
  ::SetLastError(ERROR_PATH_NOT_FOUND);  // what is reported should the folder be too long
  const std::wstring folder = system_folder<get_system_directory>();
  if (folder.empty()) return unexpected(last_error());
  return from_wide(folder) + "\\" + std::string(file_name);
}

SysResult<CapturedRun> run_capture(std::string_view program,
                                   const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle out_read, out_write, err_read, err_write, in_read, in_write;
  if (!::CreatePipe(out_read.put(), out_write.put(), &inheritable, 0) ||
      !::CreatePipe(err_read.put(), err_write.put(), &inheritable, 0) ||
      !::CreatePipe(in_read.put(), in_write.put(), &inheritable, 0)) {
    return unexpected(last_error());
  }
  // Our ends stay here; the child's input is empty because its write end closes at once.
  ::SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  in_write.reset();

  auto process = start(program, arguments, {in_read.get(), out_write.get(), err_write.get()});
  // Without closing our copies of the write ends the reads below would never see the end.
  out_write.reset();
  err_write.reset();
  in_read.reset();
  if (!process) return unexpected(process.error());

  CapturedRun run;
  std::thread error_reader([&] { read_to_end(err_read.get(), run.standard_error); });
  read_to_end(out_read.get(), run.standard_output);
  error_reader.join();
  auto code = wait_for_exit(*process);
  if (!code) return unexpected(code.error());
  run.exit_code = *code;
  return run;
}

SysResult<std::uint32_t> run_wait(std::string_view program,
                                  const std::vector<std::string>& arguments) {
  UniqueHandle input = inheritable_copy(::GetStdHandle(STD_INPUT_HANDLE));
  UniqueHandle output = inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE));
  UniqueHandle error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  auto process = start(program, arguments, {input.get(), output.get(), error.get()});
  if (!process) return unexpected(process.error());
  return wait_for_exit(*process);
}

SysResult<std::uint32_t> run_in_job(std::string_view program,
                                    const std::vector<std::string>& arguments,
                                    StandardStreams streams,
                                    const std::vector<std::string>& waited_folders) {
  auto job = Job::create();
  if (!job) return unexpected(job.error());
  UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop) return unexpected(last_error());

  UniqueHandle input, output, error;
  OutputPipe out_pipe, err_pipe;
  if (streams == StandardStreams::kInherited) {
    input = inheritable_copy(::GetStdHandle(STD_INPUT_HANDLE));
    output = inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE));
    error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  } else {
    // Empty input: the write end closes at once.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle input_write;
    if (!::CreatePipe(input.put(), input_write.put(), &inheritable, 0)) {
      return unexpected(last_error());
    }
    auto out = make_output_pipe();
    if (!out) return unexpected(out.error());
    auto err = make_output_pipe();
    if (!err) return unexpected(err.error());
    out_pipe = std::move(*out);
    err_pipe = std::move(*err);
    output = std::move(out_pipe.write);
    error = std::move(err_pipe.write);
  }
  auto process = start(program, arguments, {input.get(), output.get(), error.get()}, &*job);
  // Only the child's copies stay open: a drain ends when the child's side is gone.
  input.reset();
  output.reset();
  error.reset();
  if (!process) return unexpected(process.error());

  std::thread out_drain, err_drain;
  if (streams == StandardStreams::kDrained) {
    out_drain = std::thread(drain, out_pipe.read.get(), stop.get());
    err_drain = std::thread(drain, err_pipe.read.get(), stop.get());
  }
  auto code = wait_for_exit(*process);
  SysResult<void> rest = code ? job->wait_for_processes_in(waited_folders) : SysResult<void>{};
  ::SetEvent(stop.get());
  if (out_drain.joinable()) out_drain.join();
  if (err_drain.joinable()) err_drain.join();
  if (!code) return unexpected(code.error());
  if (!rest) return unexpected(rest.error());
  return *code;
}

}  // namespace keldrin::sys
