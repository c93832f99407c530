// Which folders recursive deletion refuses.
#include "system/protected_paths.h"

#include <gtest/gtest.h>

namespace keldrin::sys {
namespace {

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
  const CriticalFolders critical{
      {R"(c:\windows)", R"(c:\windows\system32)", R"(c:\program files)", R"(c:\programdata)",
       R"(d:\redirected\documents)", R"(c:\users\bob\appdata\local\temp)"},
      R"(c:\users)"};
  const struct {
    const char* path;
    bool refused;
  } cases[] = {
      {R"(c:\)", true},
      {R"(d:)", true},
      {R"(\\server\share)", true},
      {R"(c:\windows)", true},
      {R"(c:\windows\system32)", true},
      {R"(c:\program files)", true},
      {R"(d:\redirected)", true},  // above a listed folder
      {R"(c:\users)", true},
      {R"(c:\users\alice)", true},  // any profile
      {R"(c:\users\alice\desktop)", true},
      {R"(c:\users\alice\appdata)", true},
      {R"(c:\users\alice\appdata\roaming)", true},
      {R"(c:\users\bob\appdata\local\temp)", true},
      {R"(c:\program files\lumen notes)", false},
      {R"(c:\program files (x86)\app)", false},  // "c:\program files" is not its parent
      {R"(c:\windows\system32\driverstore\x)", false},
      {R"(c:\users\alice\appdata\local\programs\orbit)", false},
      {R"(c:\users\alice\documents\project)", false},
      {R"(\\server\share\apps\x)", false},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_critical_folder(c.path, critical), c.refused) << c.path;
}

}  // namespace
}  // namespace keldrin::sys
