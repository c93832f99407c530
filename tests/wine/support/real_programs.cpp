/*
 * Installs one of two real programs for a test and removes it afterwards. The constructor sets the
 * expected name and install folder, runs the NSIS installer with /S or msiexec /i with /qn, and
 * checks that the folder exists. The destructor uninstalls the MSI product through msiexec /x only
 * while a scan still lists it. For the NSIS program it deletes the uninstall key and the shortcut
 * and settings folders directly. In both cases it then removes the install folder.
 */
#include "wine/support/real_programs.h"

#include <gtest/gtest.h>

#include "commands/inventory.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/process.h"
#include "system/registry.h"
#include "wine/support/test_env.h"

namespace keldrin::test {
namespace {

constexpr const char* kNsisKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BrightleafReader";

// An unset variable yields an empty string, leaving a path that starts with a backslash.
std::string env(const char* name) {
  return sys::environment_variable(name).value_or("");
}

std::string installer_path(const char* file) {
  return executable_folder() + "\\installers\\" + file;
}

std::uint32_t run(const std::string& program, const std::vector<std::string>& arguments) {
  auto code = sys::run_wait(program, arguments);
  EXPECT_TRUE(code) << program << ": " << sys::os_error_text(code.error());
  // A launch failure counts as exit code 1, so the callers' comparisons with 0 fail as well.
  return code ? *code : 1;
}

std::string msiexec() {
  auto found = sys::resolve_program("msiexec.exe");
  EXPECT_TRUE(found);
  return found ? *found : "msiexec.exe";
}

}  // namespace

std::string busy_log_path() {
  return *sys::temp_directory() + "keldrin-busy.log";
}

RealProgram::RealProgram(Installer installer) : installer_(installer) {
  if (installer == Installer::kNsis) {
    name_ = "Brightleaf Reader";
    folder_ = env("LOCALAPPDATA") + "\\Programs\\Brightleaf Reader";
    EXPECT_EQ(run(installer_path("brightleaf-reader-setup.exe"), {"/S"}), 0u);
  } else {
    name_ = "Copperline Invoicing";
    folder_ = env("ProgramFiles") + "\\Copperline Invoicing";
    EXPECT_EQ(run(msiexec(), {"/i", installer_path("copperline-invoicing.msi"), "/qn"}), 0u);
  }
  EXPECT_TRUE(exists(folder_)) << folder_;
}

RealProgram::~RealProgram() {
  if (installer_ == Installer::kMsi) {
    if (listed()) run(msiexec(), {"/x", kMsiProductCode, "/qn"});
  } else {
    (void)sys::delete_key_tree(sys::Hive::kCurrentUser, kNsisKey);
    (void)sys::remove_tree(shortcut().substr(0, shortcut().find_last_of('\\')));
    (void)sys::remove_tree(settings().substr(0, settings().find_last_of('\\')));
  }
  (void)sys::remove_tree(folder_);
}

std::string RealProgram::shortcut() const {
  return env("APPDATA") +
         "\\Microsoft\\Windows\\Start Menu\\Programs\\Brightleaf Reader\\Brightleaf Reader.lnk";
}

std::string RealProgram::settings() const {
  return env("APPDATA") + "\\Brightleaf Reader\\settings.ini";
}

std::optional<SoftwareEntry> RealProgram::listed() const {
  // Each call runs a new scan and returns the first entry whose name matches exactly.
  for (SoftwareEntry& e : scan_software()) {
    if (e.name == name_) return std::move(e);
  }
  return std::nullopt;
}

}  // namespace keldrin::test
