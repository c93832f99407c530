/*
 * Reads the version an installer declares from the file itself, by the installer's kind. A program
 * is read through the Win32 version-resource calls, and a Windows Installer package through a
 * read-only query of its Property table. For a program, the product version text of the first
 * listed translation comes first, and the fixed binary product version, written as four dotted
 * numbers, is the fallback. Both readers tell a file that declares nothing, reported as a version
 * mismatch, apart from one that cannot be read, reported with the system's error text.
 */
#include "update/installer_version.h"

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cwchar>
#include <vector>

#include "system/handles.h"
#include "system/os_error.h"
#include "system/wide.h"

namespace keldrin::update {
namespace {

// Traits for sys::UniqueResource over MSI handles: 0 is the empty handle, and closing goes through
// MsiCloseHandle.
struct MsiHandleTraits {
  static MSIHANDLE invalid() { return 0; }
  static bool valid(MSIHANDLE h) { return h != 0; }
  static void close(MSIHANDLE h) { ::MsiCloseHandle(h); }
};
using UniqueMsiHandle = sys::UniqueResource<MSIHANDLE, MsiHandleTraits>;

std::string read_failure(const std::wstring& path, std::uint32_t code) {
  return "读取安装程序 " + sys::from_wide(path) + " 的版本失败: " + sys::os_error_text(code);
}

std::string no_version() {
  return "安装程序版本不符: 安装程序没有声明版本";
}

Expected<std::string, std::string> program_version(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  // A size of 0 means failure, and the error code then tells a missing resource from an unreadable
  // file.
  if (size == 0) {
    const DWORD error = ::GetLastError();
    // The file is a program without a version resource.
    if (error == ERROR_RESOURCE_DATA_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND ||
        error == ERROR_RESOURCE_NAME_NOT_FOUND) {
      return unexpected(no_version());
    }
    return unexpected(read_failure(path, error));
  }
  std::vector<std::uint8_t> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
    return unexpected(read_failure(path, ::GetLastError()));
  }
  // The text of the first language the resource lists, which is the one it was written in.
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  // Here the length is in bytes, so at least one whole pair of language and code page must be
  // present before translations[0] is read.
  if (::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translations), &length) &&
      length >= sizeof(Translation)) {
    wchar_t query[64];
    // The string table key is the two values as eight hex digits: language 0x0409 with code page
    // 0x04b0 gives \StringFileInfo\040904b0\ProductVersion.
    std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion",
                  translations[0].language, translations[0].code_page);
    wchar_t* text = nullptr;
    UINT text_length = 0;
    if (::VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&text), &text_length) &&
        text != nullptr && text_length > 0) {
      // The length counts the terminating NUL where there is one.
      std::wstring value(text, text_length);
      // Cutting at the first NUL drops the terminator and anything after it. An empty text falls
      // through to the fixed version below.
      value.resize(std::wcslen(value.c_str()));
      if (!value.empty()) return sys::from_wide(value);
    }
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  // Also reached when there is no translation or no product version text. The fixed block counts
  // only when it is whole and carries its signature.
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
    return unexpected(no_version());
  }
  return std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwProductVersionLS)) + "." +
         std::to_string(LOWORD(fixed->dwProductVersionLS));
}

Expected<std::string, std::string> package_version(const std::wstring& path) {
  UniqueMsiHandle database;
  // Read only: the database is looked at, nothing in it runs.
  if (const UINT error = ::MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, database.put());
      error != ERROR_SUCCESS) {
    return unexpected(read_failure(path, error));
  }
  UniqueMsiHandle view;
  if (const UINT error = ::MsiDatabaseOpenViewW(
          database.get(), L"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductVersion'",
          view.put());
      error != ERROR_SUCCESS) {
    // A database without a Property table declares nothing.
    if (error == ERROR_BAD_QUERY_SYNTAX) return unexpected(no_version());
    return unexpected(read_failure(path, error));
  }
  if (const UINT error = ::MsiViewExecute(view.get(), 0); error != ERROR_SUCCESS) {
    return unexpected(read_failure(path, error));
  }
  UniqueMsiHandle record;
  // Only the first row is read. No row means the package sets no ProductVersion.
  const UINT fetched = ::MsiViewFetch(view.get(), record.put());
  if (fetched == ERROR_NO_MORE_ITEMS) return unexpected(no_version());
  if (fetched != ERROR_SUCCESS) return unexpected(read_failure(path, fetched));
  DWORD length = 0;
  wchar_t none[1] = {};
  // The first call has room for nothing and asks for the length in characters, without the
  // terminator. ERROR_MORE_DATA is its expected answer.
  UINT error = ::MsiRecordGetStringW(record.get(), 1, none, &length);
  if (error != ERROR_MORE_DATA && error != ERROR_SUCCESS) {
    return unexpected(read_failure(path, error));
  }
  // The extra character is room for the terminator. On success, length is set to the number of
  // characters copied without it, and the resize drops the rest.
  std::wstring value(length + 1, L'\0');
  length = static_cast<DWORD>(value.size());
  error = ::MsiRecordGetStringW(record.get(), 1, value.data(), &length);
  if (error != ERROR_SUCCESS) return unexpected(read_failure(path, error));
  value.resize(length);
  if (value.empty()) return unexpected(no_version());
  return sys::from_wide(value);
}

}  // namespace

Expected<std::string, std::string> declared_version(const std::wstring& path, InstallerKind kind) {
  // Any kind other than kPackage is read as a program.
  return kind == InstallerKind::kPackage ? package_version(path) : program_version(path);
}

}  // namespace keldrin::update
