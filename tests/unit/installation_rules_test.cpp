// What a saved installation is called, and what of its difference is Keldrin's own.
#include "monitor/installation_rules.h"

#include <gtest/gtest.h>

namespace keldrin {
namespace {

TEST(InstallationRules, NameJoinsAtMostThreeDistinctDisplayNames) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::optional<std::string> joined;
  } cases[] = {
      {"no registration", {}, std::nullopt},
      {"registrations without a name", {"", ""}, std::nullopt},
      {"one", {"Nimbus Notes"}, "Nimbus Notes"},
      // A program registered twice (for the machine and a helper for the user) is named once.
      {"repeats and empty names left out",
       {"Nimbus Notes", "", "Nimbus Notes", "Nimbus Sync"},
       "Nimbus Notes、Nimbus Sync"},
      {"the first three of more", {"A", "B", "A", "C", "D"}, "A、B、C"},
  };
  for (const auto& c : cases) EXPECT_EQ(installation_name(c.names), c.joined) << c.what;
}

TEST(InstallationRules, KeldrinsOwnFolderIsNoAddition) {
  const std::string own = "\\\\?\\C:\\users\\u\\AppData\\Local\\Keldrin";
  std::vector<std::string> paths = {
      own,
      own + "\\monitor\\0123456789abcdef\\before.json",
      // Compared as Windows compares names.
      "\\\\?\\C:\\USERS\\U\\appdata\\local\\KELDRIN\\WebView2",
      // A folder whose name only begins like it is another folder.
      own + "2",
      own + " Notes\\app.exe",
      "\\\\?\\C:\\Program Files\\Keldrin",
  };
  remove_within(paths, own + "\\");
  EXPECT_EQ(paths, (std::vector<std::string>{own + "2", own + " Notes\\app.exe",
                                             "\\\\?\\C:\\Program Files\\Keldrin"}));
}

}  // namespace
}  // namespace keldrin
