// Which programs count as system components, and the order of the list.
#include "commands/inventory_rules.h"

#include <gtest/gtest.h>

namespace keldrin {
namespace {

TEST(SystemComponent, Classification) {
  const struct {
    const char* name;
    bool system;
  } cases[] = {
      {"Security Update (KB123456)", true},
      {"Update Rollup KB99", true},
      {"KB Security", true},
      {"KB Reader", false},         // "KB" alone is not enough
      {"kb update helper", false},  // the update rule is case-sensitive
      {"Audio Driver Pack", true},
      {"USB DRIVER", true},
      {"Pilote DRIVER ÉCRAN", true},
      {"CAMDEN Editor", true},      // contains "AMD"
      {"Intelligent Notes", true},  // contains "Intel"
      {"nvidia helper", false},     // vendors are case-sensitive
      {"Realtek Audio", true},
      {"Notepad Plus", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_system_component(c.name), c.system) << c.name;
}

TEST(SystemComponent, SortPutsSystemFirstThenBytewiseByName) {
  const auto entry = [](const char* name, bool system) {
    SoftwareEntry e;
    e.name = name;
    e.is_system = system;
    return e;
  };
  std::vector<SoftwareEntry> list = {entry("adobe", false),  entry("Alpha", false),
                                     entry("Zeta", true),    entry("Zoom", false),
                                     entry("克德林", false), entry("AMD Chipset", true),
                                     entry("Éclair", false)};
  sort_software(list);
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"AMD Chipset", "Zeta", "Alpha", "Zoom", "adobe",
                                             "Éclair", "克德林"}));
}

}  // namespace
}  // namespace keldrin
