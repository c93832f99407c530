// The software list as the page asks for it: the list at once (list_software), then the install
// folders' sizes in batches (measure_sizes), beside the command thread. Together they must give
// what scan_software gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge.h"
#include "app/command_runner.h"
#include "backend/command_table.h"
#include "commands/dispatcher.h"
#include "commands/inventory.h"
#include "update/settings.h"
#include "wine/support/no_shell.h"
#include "wine/support/test_env.h"
#include "wine/support/watchdog.h"

namespace keldrin {
namespace {

using namespace std::chrono_literals;

// The answer of one command through the program's own table, waited for with a bound (a task
// answers from a thread of its own).
Answer answer_of(const char* command, const json::value& args) {
  Dispatcher dispatcher;
  register_commands(dispatcher, update::build_settings());
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  EXPECT_TRUE(dispatcher.dispatch(command, args,
                                  [promise](Answer a) { promise->set_value(std::move(a)); }));
  if (!test::ready_within(answer, 60s, std::string(command) + "'s answer")) return {};
  return answer.get();
}

json::value locations_argument(const std::vector<std::string>& locations) {
  json::array array;
  for (const std::string& location : locations) array.emplace_back(json::string(location));
  return json::object{{"locations", std::move(array)}};
}

TEST(SoftwareSizes, TheListIsTheScanWithoutSizesAndMeasuringItGivesTheScansSizes) {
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
  // What the scan gave the fixture's programs, which measuring must give again.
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

  // What the page does next: every entry with an install location, measured in batches of 20.
  std::vector<std::string> locations;
  std::vector<std::uint64_t> scanned_sizes;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!listed[i].install_location) continue;
    locations.push_back(*listed[i].install_location);
    scanned_sizes.push_back(scanned[i].size_bytes.value_or(UINT64_MAX));
  }
  std::vector<std::uint64_t> measured;
  for (std::size_t start = 0; start < locations.size(); start += 20) {
    const std::vector<std::string> batch(
        locations.begin() + static_cast<std::ptrdiff_t>(start),
        locations.begin() + static_cast<std::ptrdiff_t>(std::min(start + 20, locations.size())));
    const Answer answer = answer_of("measure_sizes", locations_argument(batch));
    ASSERT_TRUE(answer.ok) << answer.error;
    const auto sizes = json::value_to<std::vector<std::uint64_t>>(json::parse(answer.value_text()));
    measured.insert(measured.end(), sizes.begin(), sizes.end());
  }
  EXPECT_EQ(measured, scanned_sizes);
}

TEST(SoftwareSizes, MeasuresEachLocationInOrderAndNothingThatIsNotAFullPath) {
  test::TempDir dir;
  test::write_file(dir / "App\\a.bin", 10);
  test::write_file(dir / "App\\sub\\b.bin", 20);
  test::write_file(dir / "one.bin", 3);
  // Relative forms below name App through the current folder: walked, they would measure 30.
  test::CurrentFolder current(dir.path());
  ASSERT_EQ(dir_size("App"), 30u) << "the fixture names a real folder relative to the current one";
  ASSERT_EQ(dir.path()[1], ':') << dir.path();
  const std::string drive = dir.path().substr(0, 2);
  const struct {
    std::string location;
    std::uint64_t size;
  } cases[] = {
      {dir / "App", 30},
      {dir / "App\\", 30},
      {dir / "one.bin", 3},  // a file: its own length
      {dir / "Gone", 0},
      {"", 0},
      {"\"" + dir / "App" + "\"", 0},  // quoted, as some registrations are: no such path
      {"App", 0},
      {drive + "App", 0},                             // the current folder of drive C:
      {dir.path().substr(2) + "\\App", 0},            // the root of the current drive
      {dir / "App" + std::string(1, '\0') + "x", 0},  // the system would read it as ...\App
      {"\\\\.\\" + dir / "App", 0},                   // the device namespace
  };
  std::vector<std::string> locations;
  std::string expected = "[";
  for (const auto& c : cases) {
    locations.push_back(c.location);
    expected += (expected.size() > 1 ? "," : "") + std::to_string(c.size);
  }
  expected += "]";
  const Answer answer = answer_of("measure_sizes", locations_argument(locations));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value_text(), expected);
  EXPECT_EQ(answer_of("measure_sizes", locations_argument({})).value_text(), "[]");

  const std::string prefix = "invalid args `locations` for command `measure_sizes`: ";
  const struct {
    const char* args;
    std::string error;
  } refused[] = {
      {R"({"locations":"C:\\App"})", R"(invalid type: string "C:\\App", expected a sequence)"},
      {R"({"locations":["C:\\App",7]})", "invalid type: integer `7`, expected a string"},
  };
  for (const auto& r : refused) {
    const Answer refusal = answer_of("measure_sizes", json::parse(r.args));
    EXPECT_FALSE(refusal.ok) << r.args;
    EXPECT_EQ(refusal.error, prefix + r.error);
  }
}

// Sizes are measured while an uninstall holds the command thread, several calls at once, each
// answering its own locations.
TEST(SoftwareSizes, MeasuringRunsBesideTheCommandThreadManyAtOnce) {
  test::TempDir dir;
  for (int i = 1; i <= 3; ++i) {
    for (int f = 0; f < 50; ++f)
      test::write_file(dir / ("P" + std::to_string(i) + "\\f" + std::to_string(f)), i);
  }
  Dispatcher dispatcher;
  register_commands(dispatcher, update::build_settings());
  std::promise<void> finish;
  dispatcher.add_inline("hold_command_thread", {},
                        [finished = finish.get_future().share()] { finished.wait(); });
  app::CommandRunner runner;
  test::NoShell shell;
  app::Bridge bridge(dispatcher, runner, shell);
  const auto send = [&](const std::string& command, const std::string& args) {
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = promise->get_future();
    bridge.handle(R"({"kind":"command","cmd":")" + command + R"(","args":)" + args + "}",
                  [promise](std::string a) { promise->set_value(std::move(a)); });
    return answer;
  };
  const auto location = [&](int i) {
    return json::serialize(json::string(dir / ("P" + std::to_string(i))));
  };

  auto held = send("hold_command_thread", "{}");
  std::vector<std::future<std::string>> answers;
  answers.push_back(
      send("measure_sizes", R"({"locations":[)" + location(1) + "," + location(2) + "]}"));
  answers.push_back(send("measure_sizes", R"({"locations":[)" + location(3) + "]}"));
  answers.push_back(send("measure_sizes", R"({"locations":[)" + location(2) + "," + location(3) +
                                              "," + location(1) + "]}"));
  const char* expected[] = {R"({"ok":true,"value":[50,100]})", R"({"ok":true,"value":[150]})",
                            R"({"ok":true,"value":[100,150,50]})"};
  // No ASSERT before the release below: the runner's end waits for the held command.
  const bool answered = test::poll_until(
      [&] {
        return std::all_of(answers.begin(), answers.end(), [](const auto& a) {
          return a.wait_for(0s) == std::future_status::ready;
        });
      },
      60s, "every measure_sizes while the command thread is held");
  for (std::size_t i = 0; answered && i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].get(), expected[i]);
  }
  EXPECT_EQ(held.wait_for(0s), std::future_status::timeout);
  finish.set_value();
  ASSERT_TRUE(test::ready_within(held, 10s, "the held command after its release"));
}

}  // namespace
}  // namespace keldrin
