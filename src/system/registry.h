// Registry access: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER in the process's default view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/handles.h"
#include "system/os_error.h"

namespace keldrin::sys {

enum class Hive { kLocalMachine, kCurrentUser };

enum class KeyAccess {
  kRead,
  kSetValue,
  kReadWrite,  // read, write and delete values (moving a value from one key to another)
};

// The back end always works in the process's default view. Only programs that register
// themselves in the 32-bit view alone (the web view runtime's updater) are read through it.
enum class RegistryView { kDefault, k32Bit };

struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// The text of REG_SZ, REG_EXPAND_SZ (unexpanded) and REG_MULTI_SZ (one line per string) data;
// nothing for any other type.
std::optional<std::string> value_text(const RegistryValue& value);

// A value as enumerated: its name, type number (not checked against the known types) and data.
struct NamedValue {
  std::string name;
  RegistryValue value;
};

class RegistryKey {
 public:
  // A path with a NUL in it fails with ERROR_INVALID_NAME: the system would stop reading there.
  static SysResult<RegistryKey> open(Hive hive, std::string_view path,
                                     KeyAccess access = KeyAccess::kRead,
                                     RegistryView view = RegistryView::kDefault);
  // Opens the key, creating it (and any missing key above it) first when it is not there.
  static SysResult<RegistryKey> create(Hive hive, std::string_view path,
                                       KeyAccess access = KeyAccess::kReadWrite);

  // Names by index from 0 until no more items. A name too long to read, or not valid UTF-16, is
  // skipped; any other failure (the key deleted meanwhile) ends the list there.
  std::vector<std::string> subkey_names() const;
  std::vector<std::string> value_names() const;
  // Every value with its type and data, by index like the names. A value whose name is not
  // valid UTF-16, or whose data keeps growing while it is read, is skipped.
  std::vector<NamedValue> values() const;

  SysResult<RegistryValue> read(std::string_view name) const;
  // REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ as text (nothing expanded); otherwise nothing.
  std::optional<std::string> read_text(std::string_view name) const;
  // A 4-byte REG_DWORD or REG_DWORD_BIG_ENDIAN; otherwise nothing.
  std::optional<std::uint32_t> read_number(std::string_view name) const;

  // Stores exactly this type and these bytes under `name` (creating or replacing the value).
  SysResult<void> write(std::string_view name, const RegistryValue& value) const;
  SysResult<void> delete_value(std::string_view name) const;

  HKEY get() const { return key_.get(); }

 private:
  explicit RegistryKey(UniqueKey key) : key_(std::move(key)) {}
  UniqueKey key_;
};

HKEY hive_handle(Hive hive);

// Deletes a key with its whole subtree, through handles: each key is opened as itself, so a
// registry link (in the subtree, or the key itself) is deleted as the link and what it leads to
// is never touched. Refused, before anything is opened, for a path that is not clean
// (is_clean_key_path: a NUL would name the key above), a hive root and a key Windows depends on
// (is_protected_key). What cannot be deleted is passed over with the keys above it; the first
// failure is the answer.
RemoveResult delete_key_tree(Hive hive, std::string_view path);

}  // namespace keldrin::sys
