/*
 * Ties the pure location logic to this machine: the hive of a Run key, the Startup folder taken
 * from APPDATA, and ApprovalMarks. ApprovalMarks opens one approval key in its constructor and
 * then reads marks from it by name.
 */
#include "startup/places.h"

#include "system/environment.h"

namespace keldrin::startup {

sys::Hive hive_of(RunKey key) {
  return in_machine_hive(key) ? sys::Hive::kLocalMachine : sys::Hive::kCurrentUser;
}

std::optional<std::string> user_startup_folder() {
  std::optional<std::string> appdata = sys::folder_variable("APPDATA");
  if (!appdata) return std::nullopt;
  return startup_folder_in(*appdata);
}

ApprovalKey approval_key_of(RunKey key) {
  return {hive_of(key), approval_key_path(key)};
}

ApprovalMarks::ApprovalMarks(ApprovalKey key) {
  // A failed open leaves key_ empty, and every later read then reports no mark.
  if (auto opened = sys::RegistryKey::open(key.hive, key.path)) key_.emplace(std::move(*opened));
}

std::optional<sys::RegistryValue> ApprovalMarks::mark(std::string_view name) const {
  if (!key_) return std::nullopt;
  auto value = key_->read(name);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool ApprovalMarks::says_off(std::string_view name) const {
  const std::optional<sys::RegistryValue> value = mark(name);
  return value && approval_says_off(value->type, value->data);
}

}  // namespace keldrin::startup
