// The one error type of back-end operations; at the command boundary it becomes its message.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"
#include "system/os_error.h"

namespace keldrin {

class AppError {
 public:
  enum class Kind {
    kRegistryRead,
    kFileOperation,
    kProcessOperation,
    kUninstallerNotFound,
    kProtectedComponent,
    kSerialization,  // carries the JSON library's description
    kIo,             // carries the description of an I/O error
    kOther,
  };

  static AppError registry_read(std::string text) { return {Kind::kRegistryRead, std::move(text)}; }
  static AppError file_operation(std::string text) {
    return {Kind::kFileOperation, std::move(text)};
  }
  static AppError process_operation(std::string text) {
    return {Kind::kProcessOperation, std::move(text)};
  }
  static AppError uninstaller_not_found(std::string text) {
    return {Kind::kUninstallerNotFound, std::move(text)};
  }
  static AppError protected_component(std::string text) {
    return {Kind::kProtectedComponent, std::move(text)};
  }
  static AppError serialization(std::string description) {
    return {Kind::kSerialization, std::move(description)};
  }
  static AppError io(std::string description) { return {Kind::kIo, std::move(description)}; }
  static AppError other(std::string text) { return {Kind::kOther, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string message() const;

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

template <class T>
using Result = Expected<T, AppError>;

// Why `path` could not be removed, as messages show it: the refusal of a protected component, or
// the system's reason.
inline std::string removal_reason(const sys::RemoveError& error, std::string_view path) {
  return error.refused ? AppError::protected_component(std::string(path)).message()
                       : sys::os_error_text(error.os);
}

}  // namespace keldrin
