/*
 * Wraps a Windows job object and decides when its work is over. create makes a job that lets
 * processes break away and does not end them when closed; assign adds a process; process_ids lists
 * the live members. wait_for_processes_in repeats one round: list the job, open each running
 * member, keep those whose program lies in a waited folder (as written or as resolved), list the
 * job again to drop ids that left and may have been reused, then wait for any kept one to end. It
 * returns once a round keeps none.
 */
#include "system/job.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "system/files.h"
#include "system/job_scope.h"
#include "system/protected_paths.h"
#include "system/wide.h"

namespace keldrin::sys {
namespace {

// Tries buffers of 260, 1040, 4160 and 16640 characters, growing only on
// ERROR_INSUFFICIENT_BUFFER. Any other failure, or a path longer than the last buffer, gives
// nothing. On success `length` holds the character count without the terminator.
std::optional<std::wstring> program_of(HANDLE process) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (::QueryFullProcessImageNameW(process, 0, buffer.data(), &length)) {
      buffer.resize(length);
      return buffer;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buffer.resize(buffer.size() * 4);
  }
  return std::nullopt;
}

// A path as it is written and as the file system resolves it (8.3 names, links), both in the
// form that compares as Windows compares paths.
std::vector<std::string> comparable_forms(const std::string& path) {
  // The written form always comes first. The resolved one is added only when it differs, so a
  // folder is not compared twice.
  std::vector<std::string> forms = {comparable_path(path)};
  if (auto canonical = canonical_path(path)) {
    std::string resolved = comparable_path(*canonical);
    if (resolved != forms.front()) forms.push_back(std::move(resolved));
  }
  return forms;
}

// The open handle is what keeps `id` from being reused while the member is checked and waited for.
struct Member {
  std::uint32_t id;
  UniqueHandle process;
};

}  // namespace

SysResult<Job> Job::create() {
  UniqueHandle handle(::CreateJobObjectW(nullptr, nullptr));
  if (!handle) return unexpected(last_error());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Only breakaway is set. Without JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, closing the job ends none
  // of its processes.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!::SetInformationJobObject(handle.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return unexpected(last_error());
  }
  return Job(std::move(handle));
}

SysResult<void> Job::assign(HANDLE process) const {
  if (!::AssignProcessToJobObject(handle_.get(), process)) return unexpected(last_error());
  return {};
}

SysResult<std::vector<std::uint32_t>> Job::process_ids() const {
  // The list grows with the job; a list that outgrew the buffer is asked for again, larger.
  for (std::size_t capacity = 64; capacity <= 65536; capacity *= 4) {
    std::vector<std::uint8_t> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                     capacity * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    // A buffer too small fails with ERROR_MORE_DATA but still fills the counts, so the comparison
    // below decides whether to retry.
    if (!::QueryInformationJobObject(handle_.get(), JobObjectBasicProcessIdList, list,
                                     static_cast<DWORD>(buffer.size()), nullptr) &&
        ::GetLastError() != ERROR_MORE_DATA) {
      return unexpected(last_error());
    }
    // The list is complete only when every assigned process fits in it.
    if (list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
      std::vector<std::uint32_t> ids;
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        ids.push_back(static_cast<std::uint32_t>(list->ProcessIdList[i]));
      }
      return ids;
    }
  }
  return unexpected(OsError{ERROR_MORE_DATA});
}

SysResult<void> Job::wait_for_processes_in(const std::vector<std::string>& folders) const {
  std::vector<std::string> comparable;
  for (const std::string& folder : folders) {
    for (std::string& form : comparable_forms(folder)) comparable.push_back(std::move(form));
  }
  // A process whose program path cannot be read counts as not waited for.
  const auto waited = [&](HANDLE process) {
    const auto program = program_of(process);
    if (!program) return false;
    if (lies_in_any(comparable_path(from_wide(*program)), comparable)) return true;
    const auto canonical = canonical_path(from_wide(*program));
    return canonical && lies_in_any(comparable_path(*canonical), comparable);
  };

  for (;;) {
    auto ids = process_ids();
    if (!ids) return unexpected(ids.error());
    std::vector<Member> members;
    for (std::uint32_t id : *ids) {
      UniqueHandle process(
          ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
      // A member that cannot be opened, or is already signalled (ended), is skipped.
      if (!process || ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) continue;
      if (waited(process.get())) members.push_back({id, std::move(process)});
    }
    // An id that left the job between the two looks may have been given to another process
    // before it was opened; one still listed now is the member itself, as the open handle keeps
    // its id from being reused.
    auto still = process_ids();
    if (!still) return unexpected(still.error());
    std::erase_if(members, [&](const Member& m) {
      return std::find(still->begin(), still->end(), m.id) == still->end();
    });
    if (members.empty()) return {};

    std::vector<HANDLE> handles;
    for (const Member& m : members) {
      // WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS handles. The members left out
      // are found again in the next round.
      if (handles.size() == MAXIMUM_WAIT_OBJECTS) break;
      handles.push_back(m.process.get());
    }
    // bWaitAll is FALSE, so the wait returns when any one member ends, and the loop then looks at
    // the job afresh.
    if (::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                 INFINITE) == WAIT_FAILED) {
      return unexpected(last_error());
    }
  }
}

}  // namespace keldrin::sys
