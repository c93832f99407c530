#include "system/registry.h"

#include <winternl.h>

#include <optional>

#include "base/utf.h"
#include "system/enumeration.h"
#include "system/protected_paths.h"
#include "system/wide.h"

// Deletes the key open as `handle` (ntdll; the Win32 calls delete by name).
extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE handle);

namespace keldrin::sys {
namespace {

constexpr DWORD kKeyNameUnits = 2048;
constexpr DWORD kValueNameUnits = 16384;  // the registry's limit for value names

static_assert(kStatusSuccess == ERROR_SUCCESS && kStatusMoreData == ERROR_MORE_DATA &&
              kStatusNoMoreItems == ERROR_NO_MORE_ITEMS);

// A name that is not valid UTF-16 is skipped: a lossy name could open a different key.
template <class EnumFn>
std::vector<std::string> enumerate_names(DWORD buffer_units, EnumFn enum_at) {
  std::vector<std::string> names;
  std::wstring buffer(buffer_units, L'\0');
  for_each_index([&](std::uint32_t index) -> long {
    DWORD length = buffer_units;
    const LSTATUS status = enum_at(index, buffer.data(), &length);
    if (status != ERROR_SUCCESS) return status;
    if (auto name = from_wide_strict(std::wstring_view(buffer.data(), length))) {
      names.push_back(std::move(*name));
    }
    return status;
  });
  return names;
}

REGSAM access_rights(KeyAccess access, RegistryView view) {
  REGSAM sam = access == KeyAccess::kRead       ? KEY_READ
               : access == KeyAccess::kSetValue ? KEY_SET_VALUE
                                                : KEY_READ | KEY_SET_VALUE;
  if (view == RegistryView::k32Bit) sam |= KEY_WOW64_32KEY;
  return sam;
}

// A value name is passed as a NUL-terminated string: one with a NUL inside would name another
// value, the part before the NUL.
bool passable_name(std::string_view name) {
  return name.find('\0') == std::string_view::npos;
}

OsError os_status(LSTATUS status) {
  return OsError{static_cast<std::uint32_t>(status)};
}

// A key path is handed to the system as a NUL-terminated string: one with a NUL inside would name
// the key above it.
bool passable_path(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

// What the deletion gate opens a key with: enough to list it, to read its values and to delete it.
constexpr REGSAM kRemoveKeyAccess = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE;

// Opens `name` below `parent` as itself: a registry link is opened as the link, not followed.
LSTATUS open_as_itself(HKEY parent, const std::wstring& name, UniqueKey& key) {
  return ::RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, kRemoveKeyAccess, key.put());
}

// A link key (made with REG_OPTION_CREATE_LINK) holds its target in this one value.
bool is_registry_link(HKEY key) {
  DWORD type = REG_NONE;
  return ::RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) ==
             ERROR_SUCCESS &&
         type == REG_LINK;
}

// The names of a key's subkeys exactly as the registry holds them.
std::vector<std::wstring> subkey_names_of(HKEY key) {
  std::vector<std::wstring> names;
  std::wstring buffer(kKeyNameUnits, L'\0');
  for_each_index([&](std::uint32_t index) -> long {
    DWORD length = kKeyNameUnits;
    const LSTATUS status =
        ::RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) names.emplace_back(buffer.data(), length);
    return status;
  });
  return names;
}

// Deletes the key open as `key`, through its handle: never what a name would reach now.
SysResult<void> delete_key(HKEY key) {
  const NTSTATUS status = ::NtDeleteKey(key);
  if (status < 0) return unexpected(OsError{::RtlNtStatusToDosError(status)});
  return {};
}

}  // namespace

HKEY hive_handle(Hive hive) {
  return hive == Hive::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

SysResult<RegistryKey> RegistryKey::open(Hive hive, std::string_view path, KeyAccess access,
                                         RegistryView view) {
  if (!passable_path(path)) return unexpected(OsError{ERROR_INVALID_NAME});
  UniqueKey key;
  const LSTATUS status = ::RegOpenKeyExW(hive_handle(hive), to_wide(path).c_str(), 0,
                                         access_rights(access, view), key.put());
  if (status != ERROR_SUCCESS) return unexpected(OsError{static_cast<std::uint32_t>(status)});
  return RegistryKey(std::move(key));
}

SysResult<RegistryKey> RegistryKey::create(Hive hive, std::string_view path, KeyAccess access) {
  if (!passable_path(path)) return unexpected(OsError{ERROR_INVALID_NAME});
  UniqueKey key;
  const LSTATUS status = ::RegCreateKeyExW(
      hive_handle(hive), to_wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
      access_rights(access, RegistryView::kDefault), nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return unexpected(OsError{static_cast<std::uint32_t>(status)});
  return RegistryKey(std::move(key));
}

std::vector<std::string> RegistryKey::subkey_names() const {
  return enumerate_names(kKeyNameUnits, [&](DWORD index, wchar_t* name, DWORD* length) {
    return ::RegEnumKeyExW(key_.get(), index, name, length, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<std::string> RegistryKey::value_names() const {
  return enumerate_names(kValueNameUnits, [&](DWORD index, wchar_t* name, DWORD* length) {
    return ::RegEnumValueW(key_.get(), index, name, length, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<NamedValue> RegistryKey::values() const {
  std::vector<NamedValue> values;
  std::wstring name(kValueNameUnits, L'\0');
  std::vector<std::uint8_t> data(1024);
  for_each_index([&](std::uint32_t index) -> long {
    DWORD name_length = kValueNameUnits;
    DWORD type = REG_NONE;
    DWORD data_length = static_cast<DWORD>(data.size());
    LSTATUS status = ::RegEnumValueW(key_.get(), index, name.data(), &name_length, nullptr, &type,
                                     data.data(), &data_length);
    // Too little room for the data: grow to the size reported and read the same index again. A
    // value that keeps growing, or a name too long for the buffer, skips this index.
    for (int attempt = 0; status == ERROR_MORE_DATA && data_length > data.size() && attempt < 16;
         ++attempt) {
      data.resize(data_length + 2);
      name_length = kValueNameUnits;
      data_length = static_cast<DWORD>(data.size());
      status = ::RegEnumValueW(key_.get(), index, name.data(), &name_length, nullptr, &type,
                               data.data(), &data_length);
    }
    if (status != ERROR_SUCCESS) return status;
    if (auto text = from_wide_strict(std::wstring_view(name.data(), name_length))) {
      values.push_back(
          {std::move(*text),
           {type, std::vector<std::uint8_t>(data.begin(), data.begin() + data_length)}});
    }
    return status;
  });
  return values;
}

SysResult<RegistryValue> RegistryKey::read(std::string_view name) const {
  if (!passable_name(name)) return unexpected(OsError{ERROR_INVALID_PARAMETER});
  const std::wstring wide_name = to_wide(name);
  RegistryValue value;
  DWORD size = 256;
  // The value may grow between the size query and the read; retry a bounded number of times.
  for (int attempt = 0; attempt < 16; ++attempt) {
    value.data.resize(size);
    DWORD length = size;
    const LSTATUS status = ::RegQueryValueExW(key_.get(), wide_name.c_str(), nullptr, &value.type,
                                              value.data.data(), &length);
    if (status == ERROR_SUCCESS) {
      value.data.resize(length);
      return value;
    }
    if (status != ERROR_MORE_DATA) return unexpected(OsError{static_cast<std::uint32_t>(status)});
    // Round up so that an odd length reported for string data cannot keep us short.
    size = length > size ? length + 2 : size * 2;
  }
  return unexpected(OsError{ERROR_MORE_DATA});
}

std::optional<std::string> value_text(const RegistryValue& value) {
  const DWORD type = value.type;
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
  return registry_text(value.data.data(), value.data.size(), type == REG_MULTI_SZ);
}

std::optional<std::string> RegistryKey::read_text(std::string_view name) const {
  auto value = read(name);
  if (!value) return std::nullopt;
  return value_text(*value);
}

std::optional<std::uint32_t> RegistryKey::read_number(std::string_view name) const {
  auto value = read(name);
  if (!value || value->data.size() != 4) return std::nullopt;
  const auto& b = value->data;
  if (value->type == REG_DWORD) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
  }
  if (value->type == REG_DWORD_BIG_ENDIAN) {
    return std::uint32_t{b[3]} | std::uint32_t{b[2]} << 8 | std::uint32_t{b[1]} << 16 |
           std::uint32_t{b[0]} << 24;
  }
  return std::nullopt;
}

SysResult<void> RegistryKey::write(std::string_view name, const RegistryValue& value) const {
  if (!passable_name(name) || value.data.size() > MAXDWORD) {
    return unexpected(OsError{ERROR_INVALID_PARAMETER});
  }
  // RegSetValueExW stores string data one character longer than asked when its last character
  // is not NUL and the character after the data is ("if user forgot to count terminating null,
  // add it"). The data is passed with a non-NUL character after it, so exactly its own bytes are
  // stored, a string without terminator or of odd length included.
  std::vector<std::uint8_t> data(value.data);
  data.insert(data.end(), {0xFF, 0xFF});
  const LSTATUS status = ::RegSetValueExW(key_.get(), to_wide(name).c_str(), 0, value.type,
                                          data.data(), static_cast<DWORD>(value.data.size()));
  if (status != ERROR_SUCCESS) return unexpected(OsError{static_cast<std::uint32_t>(status)});
  return {};
}

SysResult<void> RegistryKey::delete_value(std::string_view name) const {
  if (!passable_name(name)) return unexpected(OsError{ERROR_INVALID_PARAMETER});
  const LSTATUS status = ::RegDeleteValueW(key_.get(), to_wide(name).c_str());
  if (status != ERROR_SUCCESS) return unexpected(OsError{static_cast<std::uint32_t>(status)});
  return {};
}

RemoveResult delete_key_tree(Hive hive, std::string_view path) {
  if (!is_clean_key_path(path) || is_protected_key(path)) return unexpected(RemoveError{true, {}});
  UniqueKey root;
  if (const LSTATUS status = open_as_itself(hive_handle(hive), to_wide(path), root);
      status != ERROR_SUCCESS) {
    return unexpected(RemoveError{false, os_status(status)});
  }
  // Depth first, with a stack of its own; what cannot be deleted is passed over with the keys
  // above it, and the first failure is the answer.
  struct Frame {
    UniqueKey key;
    std::vector<std::wstring> names;
    std::size_t next = 0;
  };
  std::optional<OsError> first;
  const auto note = [&first](OsError error) {
    if (!first) first = error;
  };
  std::vector<Frame> stack;
  if (is_registry_link(root.get())) {
    if (auto deleted = delete_key(root.get()); !deleted) note(deleted.error());
  } else {
    std::vector<std::wstring> names = subkey_names_of(root.get());
    stack.push_back({std::move(root), std::move(names)});
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      if (auto deleted = delete_key(top.key.get()); !deleted) note(deleted.error());
      stack.pop_back();
      continue;
    }
    UniqueKey child;
    if (const LSTATUS status = open_as_itself(top.key.get(), top.names[top.next++], child);
        status != ERROR_SUCCESS) {
      if (!is_not_found(os_status(status))) note(os_status(status));
      continue;
    }
    if (is_registry_link(child.get())) {
      if (auto deleted = delete_key(child.get()); !deleted) note(deleted.error());
      continue;
    }
    std::vector<std::wstring> names = subkey_names_of(child.get());
    stack.push_back({std::move(child), std::move(names)});
  }
  if (first) return unexpected(RemoveError{false, *first});
  return {};
}

}  // namespace keldrin::sys
