// Which processes of an uninstaller's job are waited for.
#include "system/job_scope.h"

#include <gtest/gtest.h>

namespace keldrin::sys {
namespace {

TEST(JobScope, ProgramsInsideTheFoldersOnly) {
  const std::vector<std::string> folders = {R"(c:\program files\app)", R"(c:\users\u\temp)"};
  const struct {
    const char* program;
    bool waited;
  } cases[] = {
      {R"(c:\program files\app\uninst.exe)", true},
      {R"(c:\program files\app\bin\helper.exe)", true},
      {R"(c:\users\u\temp\~nsu1.tmp\un_a.exe)", true},
      // A sibling whose name begins like the folder's, the folder itself, a folder above it.
      {R"(c:\program files\app2\uninst.exe)", false},
      {R"(c:\program files\app)", false},
      {R"(c:\program files\browser.exe)", false},
      {R"(c:\windows\system32\conhost.exe)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lies_in_any(c.program, folders), c.waited) << c.program;
  EXPECT_TRUE(lies_in_any(R"(d:\x.exe)", {R"(d:\)"}));  // a root ends with its separator
  EXPECT_FALSE(lies_in_any(R"(c:\x.exe)", {""}));
}

}  // namespace
}  // namespace keldrin::sys
