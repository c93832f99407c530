// The software list as the page asks for it first: scan_software's list without walking any
// install folder (list_software).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/inventory.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

TEST(SoftwareSizes, TheListIsTheScanWithoutSizes) {
  test::TempDir dir;
  test::write_file(dir / "Sized\\a.bin", 10);
  test::write_file(dir / "Sized\\sub\\b.bin", 20);
  const std::string name = test::unique_name("Keldrin Sizes ");
  std::vector<std::unique_ptr<test::TestKey>> keys;
  const auto registration = [&](sys::Hive hive, const std::string& display_name) {
    keys.push_back(std::make_unique<test::TestKey>(hive, test::new_registration_path("KSizes")));
    keys.back()->set_text("DisplayName", display_name);
    return keys.back().get();
  };
  registration(sys::Hive::kLocalMachine, name + " Sized")
      ->set_text("InstallLocation", dir / "Sized");
  // The same program registered again for the user: listed once, by both.
  registration(sys::Hive::kCurrentUser, name + " Sized")
      ->set_text("InstallLocation", dir / "Sized");
  registration(sys::Hive::kCurrentUser, name + " Gone")->set_text("InstallLocation", dir / "Gone");
  registration(sys::Hive::kLocalMachine, name + " Nowhere");
  registration(sys::Hive::kLocalMachine, "AA " + name + " Driver");  // listed among the first

  const std::vector<SoftwareEntry> scanned = scan_software();
  std::vector<SoftwareEntry> expected = scanned;
  for (SoftwareEntry& e : expected) e.size_bytes = std::nullopt;
  const std::vector<SoftwareEntry> listed = list_software();
  ASSERT_EQ(listed, expected);
  // What the scan gave the fixture's programs, where the list has nothing.
  const struct {
    const char* suffix;
    std::optional<std::uint64_t> size;
  } ours[] = {{" Sized", 30}, {" Gone", 0}, {" Nowhere", std::nullopt}, {" Driver", std::nullopt}};
  for (const auto& o : ours) {
    std::vector<const SoftwareEntry*> found;
    for (const SoftwareEntry& e : scanned) {
      if (e.name.ends_with(name + o.suffix)) found.push_back(&e);
    }
    ASSERT_EQ(found.size(), 1u) << o.suffix;  // one row each, " Sized" registered twice
    EXPECT_EQ(found[0]->size_bytes, o.size) << o.suffix;
  }
}

}  // namespace
}  // namespace keldrin
