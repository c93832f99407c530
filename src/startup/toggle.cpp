/*
 * Switches one startup item off or on by moving it between its usual place and the matching
 * Disabled place, after toggle_startup has mapped the request's location to a Run key or to the
 * Startup folder. Run values move between registry keys through move_value, and shortcuts move as
 * files. Switching on goes through clearing_mark, so that the settings mark and the move succeed
 * or are undone together. Every check runs before anything is written, and each failure is formed
 * by one Failure object carrying the prefix of the requested direction.
 */
#include <functional>
#include <string>

#include "startup/places.h"
#include "startup/startup.h"
#include "system/files.h"

namespace keldrin {
namespace {

using startup::RunKey;

// Every failure carries the prefix of the direction asked for.
class Failure {
 public:
  explicit Failure(bool enabling) : prefix_(enabling ? "启用启动项失败: " : "禁用启动项失败: ") {}
  Unexpected<AppError> operator()(std::string_view reason) const {
    return unexpected(AppError::other(prefix_ + std::string(reason)));
  }
  Unexpected<AppError> operator()(sys::OsError error) const {
    return (*this)(sys::os_error_text(error));
  }

 private:
  std::string prefix_;
};

// Tells "not there" apart from real errors, both for a missing Disabled key and for a missing
// value.
bool is_missing(sys::OsError error) {
  return error.code == ERROR_FILE_NOT_FOUND;
}

// Writes the value in its new place, then removes it from the old one. Should the removal fail,
// the new place gets back what it held before (an older switched-off copy, or nothing).
sys::SysResult<void> move_value(const sys::RegistryKey& from, const sys::RegistryKey& to,
                                std::string_view name, const sys::RegistryValue& value,
                                const std::optional<sys::RegistryValue>& previous) {
  // Writing first means a failure here leaves the item where it was; the original is removed only
  // after the copy exists.
  if (auto written = to.write(name, value); !written) return written;
  if (auto removed = from.delete_value(name); !removed) {
    (void)(previous ? to.write(name, *previous) : to.delete_value(name));
    return removed;
  }
  return {};
}

// The item's value in a key: nothing when it is not there; an error when the key cannot tell.
sys::SysResult<std::optional<sys::RegistryValue>> value_in(const sys::RegistryKey* key,
                                                           std::string_view name) {
  // A null key stands for a Disabled key that does not exist, which holds no values.
  if (!key) return std::optional<sys::RegistryValue>();
  auto value = key->read(name);
  if (value) return std::optional<sys::RegistryValue>(std::move(*value));
  if (is_missing(value.error())) return std::optional<sys::RegistryValue>();
  return unexpected(value.error());
}

// Switching on clears the mark of Windows' startup settings together with the move: the mark is
// written first and put back as it was when `switch_on` fails.
Result<void> clearing_mark(startup::ApprovalKey approval, std::string_view name,
                           const Failure& fail, const std::function<Result<void>()>& switch_on) {
  const std::optional<sys::RegistryValue> mark = startup::ApprovalMarks(approval).mark(name);
  // With no mark, or one that does not say off, only the move is needed.
  if (!mark || !startup::approval_says_off(mark->type, mark->data)) return switch_on();
  auto key = sys::RegistryKey::open(approval.hive, approval.path, sys::KeyAccess::kReadWrite);
  if (!key) return fail(key.error());
  // The new mark keeps the old value's type, which approval_says_off has just shown to be binary.
  if (auto written = key->write(name, {mark->type, startup::kApprovalOn}); !written) {
    return fail(written.error());
  }
  Result<void> switched = switch_on();
  // Restoring the old mark is best effort: its failure is ignored and the switch-on error is
  // returned.
  if (!switched) (void)key->write(name, *mark);
  return switched;
}

Result<void> toggle_run_value(RunKey run, const std::string& name, bool enable,
                              const Failure& fail) {
  // A name holding a NUL character is refused before any key is opened.
  if (name.find('\0') != std::string::npos) return fail("无效的启动项名称: " + name);
  const sys::Hive hive = startup::hive_of(run);
  const std::string home_path(startup::run_key_path(run));
  const std::string off_path = join_path(home_path, startup::kDisabled);

  auto home = sys::RegistryKey::open(hive, home_path, sys::KeyAccess::kReadWrite);
  if (!home) return fail(home.error());
  auto off = sys::RegistryKey::open(hive, off_path, sys::KeyAccess::kReadWrite);
  // A Disabled subkey that does not exist yet is fine; any other failure to open it stops the
  // toggle.
  if (!off && !is_missing(off.error())) return fail(off.error());
  auto in_home = value_in(&*home, name);
  if (!in_home) return fail(in_home.error());
  auto in_off = value_in(off ? &*off : nullptr, name);
  if (!in_off) return fail(in_off.error());

  if (!enable) {
    // Switching off needs the value in the Run key itself; a value found only under Disabled is
    // reported as already off.
    if (!*in_home) return fail((*in_off ? "启动项已是禁用状态: " : "找不到启动项: ") + name);
    if (!off) {
      off = sys::RegistryKey::create(hive, off_path);
      if (!off) return fail(off.error());
    }
    // An older copy of the same name under Disabled is overwritten, and it is passed as previous
    // so that a failed removal restores it.
    if (auto moved = move_value(*home, *off, name, **in_home, *in_off); !moved) {
      return fail(moved.error());
    }
    return {};
  }

  // Switching on never overwrites a value the Run key already has, so it stops when copies exist
  // in both places.
  if (*in_home && *in_off) return fail("已有同名的启用项，不能覆盖: " + name);
  if (!*in_home && !*in_off) return fail("找不到启动项: " + name);
  const bool marked_off = startup::ApprovalMarks(startup::approval_key_of(run)).says_off(name);
  // A value in the Run key counts as off only through its mark. In that case switching on only
  // clears the mark, because the lambda moves nothing when the Disabled key has no copy.
  if (*in_home && !marked_off) return fail("启动项已是启用状态: " + name);
  return clearing_mark(startup::approval_key_of(run), name, fail, [&]() -> Result<void> {
    if (!*in_off) return {};
    // Here off is open whenever in_off holds a value, because value_in reports nothing for a
    // missing key.
    if (auto moved = move_value(*off, *home, name, **in_off, std::nullopt); !moved) {
      return fail(moved.error());
    }
    return {};
  });
}

Result<void> move_shortcut(const std::string& from, const std::string& to, const Failure& fail) {
  if (auto moved = sys::move_replacing(from, to); !moved) {
    // A move the file layer refuses is reported with the protected-component message for the
    // source path.
    if (moved.error().refused) return fail(AppError::protected_component(from).message());
    return fail(moved.error().os);
  }
  return {};
}

Result<void> toggle_shortcut(const std::string& folder, const std::string& name, bool enable,
                             const Failure& fail) {
  // Uses the same name check as the scan, which also rejects separators, so the name cannot point
  // outside the folder.
  if (!startup::is_shortcut_name(name)) return fail("无效的启动项名称: " + name);
  const std::string off_folder = join_path(folder, startup::kDisabled);
  const std::string home = join_path(folder, name);
  const std::string off = join_path(off_folder, name);
  const bool in_home = sys::is_file(home);
  const bool in_off = sys::is_file(off);

  if (!enable) {
    if (!in_home) return fail((in_off ? "启动项已是禁用状态: " : "找不到启动项: ") + name);
    // A folder that cannot be made shows as the move that fails.
    (void)sys::create_directories(off_folder);
    return move_shortcut(home, off, fail);
  }

  if (in_home && in_off) return fail("已有同名的启用项，不能覆盖: " + name);
  if (!in_home && !in_off) return fail("找不到启动项: " + name);
  // As with Run values, a shortcut already in the folder counts as on unless its mark says off.
  if (in_home && !startup::ApprovalMarks(startup::kFolderApproval).says_off(name)) {
    return fail("启动项已是启用状态: " + name);
  }
  return clearing_mark(startup::kFolderApproval, name, fail, [&]() -> Result<void> {
    return in_off ? move_shortcut(off, home, fail) : Result<void>();
  });
}

}  // namespace

Result<void> toggle_startup(const ToggleRequest& request) {
  const Failure fail(request.enabled);
  const std::optional<std::string> folder = startup::user_startup_folder();
  const std::optional<startup::Place> place = startup::parse_location(
      request.location, folder ? std::optional<std::string_view>(*folder) : std::nullopt);
  if (!place) return fail("无法识别的启动项位置: " + request.location);
  switch (place->kind) {
    case startup::Place::Kind::kRunValue:
      return toggle_run_value(place->run_key, request.name, request.enabled, fail);
    case startup::Place::Kind::kShortcut:
      return toggle_shortcut(*folder, request.name, request.enabled, fail);
    case startup::Place::Kind::kService:
      break;
  }
  // Services are recognised but never changed; that case always ends in this failure.
  return fail("服务的启动方式不能在这里更改: " + request.name);
}

}  // namespace keldrin
