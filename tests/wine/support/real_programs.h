// Programs installed for a test by their real installers, built from tests/fixtures/installers:
// Brightleaf Reader by its NSIS installer (per user; its uninstaller is NSIS's own) and
// Copperline Invoicing by "msiexec /i" from its Windows Installer package (per machine).
#pragma once

#include <optional>
#include <string>

#include "commands/records.h"

namespace keldrin::test {

enum class Installer { kNsis, kMsi };

inline constexpr const char* kMsiProductCode = "{3C9A6E21-7B4D-4E58-9F13-A2B4C6D8E0F1}";

// Where the uninstallers that share the tests' busy marker note an overlap (the NSIS
// uninstaller, the package's cleanup helper): %TEMP%\keldrin-busy.log.
std::string busy_log_path();

class RealProgram {
 public:
  // Installs the program silently with its installer; a failure fails the test.
  explicit RealProgram(Installer installer);
  // Removes whatever is left of it: its registration, folders, shortcut and settings.
  ~RealProgram();
  RealProgram(const RealProgram&) = delete;
  RealProgram& operator=(const RealProgram&) = delete;

  const std::string& name() const { return name_; }
  const std::string& folder() const { return folder_; }
  // The Start-menu shortcut and the settings file in AppData (NSIS program only).
  std::string shortcut() const;
  std::string settings() const;
  // Its entry in a scan made now, when it is listed.
  std::optional<SoftwareEntry> listed() const;

 private:
  Installer installer_;
  std::string name_;
  std::string folder_;
};

}  // namespace keldrin::test
