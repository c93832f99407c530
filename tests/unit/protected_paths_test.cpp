// Which paths the deleting operations refuse.
#include "system/protected_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace keldrin::sys {
namespace {

TEST(ProtectedPaths, OnlyFullyQualifiedPathsAreDeletable) {
  const struct {
    const char* path;
    bool qualified;
  } cases[] = {
      {R"(C:\Apps\Tool)", true},
      {"c:/apps", true},
      {R"(C:\)", true},
      {R"(\\server\share\apps)", true},
      {R"(\\?\C:\Apps)", true},
      {R"(\\?\UNC\server\share)", true},
      // Each of these is made absolute against the current folder or the current drive.
      {".", false},
      {"..", false},
      {"bin", false},
      {R"(bin\tool)", false},
      {"C:", false},
      {"C:Apps", false},
      {R"(\Apps)", false},
      {"/Apps", false},
      {"", false},
      // The device namespace names no file.
      {R"(\\.\C:\Apps)", false},
      {R"(\\.\PhysicalDrive0)", false},
      {R"(\\?\)", false},
      {R"(\\\server)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_fully_qualified(c.path), c.qualified) << c.path;
}

TEST(ProtectedPaths, ComparableForm) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(C:\Program Files\)", R"(c:\program files)"},
      {R"(\\?\C:\Windows\System32)", R"(c:\windows\system32)"},
      {R"(\\?\UNC\server\share\x)", R"(\\server\share\x)"},
      {"C:/Users//Bob/", R"(c:\users\bob)"},
      {R"(C:\)", R"(c:\)"},
      {R"(C:\\)", R"(c:\)"},
  };
  for (const auto& c : cases) EXPECT_EQ(comparable_path(c.in), c.out) << c.in;
}

TEST(ProtectedPaths, CriticalFolders) {
  CriticalFolders critical;
  critical.exact = {
      R"(c:\windows\temp)",
      R"(c:\program files)",
      R"(c:\program files\common files)",
      R"(c:\programdata)",
      R"(c:\programdata\microsoft)",
      R"(d:\redirected\documents)",
      R"(c:\users\bob\appdata\local\temp)",
      R"(c:\users\bob\appdata\local\programs)",
      R"(c:\users\bob\appdata\roaming\microsoft\windows\start menu\programs\startup)"};
  critical.windows = R"(c:\windows)";
  critical.windows_temp = R"(c:\windows\temp)";
  critical.users = R"(c:\users)";
  critical.local_hosts = {"localhost", "desk-7"};
  const struct {
    const char* path;
    bool refused;
  } cases[] = {
      {R"(c:\)", true},
      {R"(d:)", true},
      {R"(\\server\share)", true},
      {R"(c:\windows)", true},
      {R"(c:\windows\system32)", true},
      {R"(c:\windows\system32\drivers)", true},  // anything below the Windows folder
      {R"(c:\windows\winsxs\x86_foo)", true},
      {R"(c:\windows\temp)", true},
      {R"(c:\windows\temp\setup-1234)", false},  // but inside its temp folder
      {R"(c:\windows\temporary)", true},         // a sibling, not inside
      {R"(c:\program files)", true},
      {R"(c:\program files\common files)", true},
      {R"(c:\program files\common files\vendor)", false},
      {R"(c:\programdata\microsoft)", true},
      {R"(c:\programdata\vendor)", false},
      {R"(d:\redirected)", true},  // above a listed folder
      {R"(c:\users)", true},
      {R"(c:\users\alice)", true},  // any profile
      {R"(c:\users\alice\desktop)", true},
      {R"(c:\users\alice\appdata)", true},
      {R"(c:\users\alice\appdata\roaming)", true},
      {R"(c:\users\bob\appdata\local\temp)", true},
      {R"(c:\users\bob\appdata\local\programs)", true},
      {R"(c:\users\bob\appdata\local\programs\orbit)", false},
      {R"(c:\users\bob\appdata\roaming\microsoft\windows\start menu\programs\startup)", true},
      {R"(c:\users\bob\appdata\roaming\microsoft\windows\start menu\programs\startup\a.lnk)",
       false},
      {R"(c:\program files\lumen notes)", false},
      {R"(c:\program files (x86)\app)", false},  // "c:\program files" is not its parent
      {R"(c:\users\alice\documents\project)", false},
      {R"(\\server\share\apps\x)", false},
      // An administrative share of this machine is the drive itself.
      {R"(\\localhost\c$\windows\system32)", true},
      {R"(\\desk-7\c$)", true},
      {R"(\\desk-7\c$\program files)", true},
      {R"(\\desk-7\c$\apps\tool)", false},
      {R"(\\elsewhere\c$\windows\system32)", false},
      // What a drive's root holds to start Windows and to recover it.
      {R"(c:\bootmgr)", true},
      {R"(c:\boot)", true},
      {R"(c:\boot\bcd)", true},
      {R"(d:\efi\microsoft\boot)", true},
      {R"(c:\recovery)", true},
      {R"(c:\system volume information)", true},
      {R"(c:\pagefile.sys)", true},
      {R"(c:\hiberfil.sys)", true},
      {R"(\\localhost\c$\bootmgr)", true},
      {R"(c:\bootmgr.old)", false},
      {R"(c:\apps\boot)", false},  // only in the root
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_critical_folder(c.path, critical), c.refused) << c.path;
}

TEST(ProtectedPaths, KeysWindowsDependsOn) {
  const struct {
    const char* key;
    bool refused;
  } cases[] = {
      {"", true},
      {R"(\)", true},
      {"SOFTWARE", true},  // above every protected key of the machine
      {R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)", true},
      {R"(software\microsoft\windows\currentversion\uninstall\)", true},
      {R"(SOFTWARE\\Microsoft\Windows\CurrentVersion\Run)", true},
      {R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Run)", true},
      {R"(SOFTWARE\WOW6432Node)", true},
      {R"(SOFTWARE\Classes)", true},
      {R"(SOFTWARE\Policies)", true},
      {R"(SOFTWARE\Clients)", true},
      {R"(SOFTWARE\RegisteredApplications)", true},
      {R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Schedule\TaskCache)", true},
      {R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Schedule)", true},
      {R"(SYSTEM\CurrentControlSet\Services)", true},
      {"SYSTEM", true},
      {R"(SYSTEM\CurrentControlSet)", true},
      {R"(SYSTEM\CurrentControlSet\Control)", true},
      {R"(SYSTEM\CurrentControlSet\Control\Session Manager)", true},
      {R"(SYSTEM\ControlSet001\Services)", true},
      {R"(SYSTEM\ControlSet002\Control)", true},
      {R"(SYSTEM\Setup)", true},
      {R"(SYSTEM\Setup\Status)", true},
      {R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon)", true},
      {R"(SOFTWARE\WOW6432Node\Policies)", true},
      {R"(SOFTWARE\WOW6432Node\Classes)", true},
      // Names the registry takes for a protected one: it upper-cases "ı" to "I" and "ſ" to "S".
      {"SOFTWARE\\Pol\u0131c\u0131es", true},
      {"SOFTWARE\\Cla\u017F\u017Fes", true},
      {"SYSTEM\\CurrentControlSet\\\u017Fervices", true},
      // Below a protected key: one program's registration, value or class.
      {R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ExampleApp)", false},
      {R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Run\Disabled)", false},
      {R"(SOFTWARE\Classes\ExampleApp.Document)", false},
      {R"(SYSTEM\CurrentControlSet\Services\ExampleSvc)", false},
      {R"(SOFTWARE\ExampleApp)", false},
      {R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Runtime)", false},  // a sibling, not Run
      {R"(SYSTEM\ControlSet001\Services\ExampleSvc)", false},
      {R"(SYSTEM\ControlSetX\Services)", false},  // not a control set
  };
  for (const auto& c : cases) EXPECT_EQ(is_protected_key(c.key), c.refused) << c.key;
}

// Names that the system would read otherwise than they are written, so a deletion would reach
// something else than what was named.
TEST(ProtectedPaths, TheGateLetsOnlyCleanNamesThrough) {
  using namespace std::string_literals;
  const struct {
    std::string path;
    bool clean;
  } files[] = {
      {R"(C:\Program Files\Orbit Sync)", true},
      {R"(C:\Program Files\Orbit Sync\)", true},  // as an install location is often written
      {"c:/users/bob/appdata/local/orbit", true},
      {R"(\\?\C:\Users\Bob\AppData\Local\Orbit)", true},
      {R"(\\server\share\apps\orbit)", true},
      {R"(\\?\UNC\server\share\orbit)", true},
      {R"(C:\Apps\v1.2\.config)", true},  // dots inside and in front of a name
      {R"(C:\Apps\con-tools\nul-test)", true},
      {"C:\\Apps\\\u4e2d\u6587", true},
      {"C:\\Apps\0\\x"s, false},  // a NUL ends the text the system receives
      {"C:\\Apps\\\x01x", false},
      {R"(C:\Apps\..\Windows)", false},
      {R"(C:\Apps\.\x)", false},
      {R"(C:\Apps\x.)", false},  // the system strips a trailing dot...
      {R"(C:\Apps\x )", false},  // ...and a trailing space
      {R"(C:\Apps\NUL)", false},
      {R"(C:\Apps\con.txt)", false},
      {R"(C:\Apps\LPT1)", false},
      {"C:\\Apps\\COM\u00b9", false},
      {R"(C:\Apps\CONIN$)", false},
      {R"(C:\Apps\x:stream)", false},
      {R"(C:\Apps\*)", false},
      {R"(C:\Apps\\x)", false},  // an empty name
      {R"(\\?\C:\Apps/x)", false},
      {R"(\\?\C:x)", false},
      {R"(\\?\GLOBALROOT\Device\x)", false},
      {R"(\\.\C:\x)", false},
      {"Apps", false},
      {"", false},
  };
  for (const auto& c : files) EXPECT_EQ(is_clean_path(c.path), c.clean) << c.path;

  const struct {
    std::string key;
    bool clean;
  } keys[] = {
      {R"(SOFTWARE\Orbit Sync)", true},
      {R"(SOFTWARE\Classes\.orbit)", true},  // ".." and dots mean nothing in the registry
      {R"(SOFTWARE\..)", true},
      {"SOFTWARE\\Classes\0x"s, false},
      {"SYSTEM\\CurrentControlSet\\Services\\\0"s, false},
      {"SOFTWARE\\\x1fx", false},
      {R"(SOFTWARE\\Orbit)", false},
      {R"(\SOFTWARE\Orbit)", false},
      {R"(SOFTWARE\Orbit\)", true},
      {"", false},
  };
  for (const auto& c : keys) EXPECT_EQ(is_clean_key_path(c.key), c.clean) << c.key;

  const struct {
    std::string task;
    bool clean;
  } tasks[] = {
      {R"(\Orbit Sync\Updater)", true},
      {R"(\OrbitUpdater)", true},
      {R"(\..\notepad.exe)", false},
      {R"(\Orbit\..\..\x)", false},
      {R"(\Orbit\.)", false},
      {R"(\Orbit\x.)", false},
      {R"(\Orbit\NUL)", false},
      {R"(\Orbit/x)", false},
      {"\\Orbit\0\\x"s, false},
      {R"(\Microsoft\Windows\Defrag\ScheduledDefrag)", false},  // Windows' own
      {R"(\MICROSOFT\x)", false},
      {R"(\Microsoft Edge Update)", true},  // another maker's, not Windows'
      {R"(Orbit)", false},
      {R"(\)", false},
      {"", false},
  };
  for (const auto& c : tasks) EXPECT_EQ(is_clean_task_path(c.task), c.clean) << c.task;
}

}  // namespace
}  // namespace keldrin::sys
