// Installations the monitor saved: begun, finished, listed, undone and forgotten by id through
// the program's own command table, with real files and keys, and read back by another process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/command_table.h"
#include "commands/dispatcher.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/registry.h"
#include "system/wide.h"
#include "update/settings.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

using Texts = std::vector<std::string>;

// The saved installations, emptied before and after each test.
class MonitoredInstallations : public ::testing::Test {
 public:
  static std::string folder() {
    return *sys::folder_variable("LOCALAPPDATA") + "\\Keldrin\\monitor";
  }

 protected:
  MonitoredInstallations() {
    clear();
    register_commands(dispatcher_, update::build_settings());
  }
  ~MonitoredInstallations() override { clear(); }

  static void clear() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(sys::to_wide(folder())), ignored);
  }

  struct Answered {
    bool ok = false;
    std::string text;  // the result as JSON, or the error
  };
  // Through a dispatcher of its own unless told otherwise: nothing is kept between calls but
  // what is on disk.
  Answered call(std::string_view name, json::object args = {}) const {
    Answered out;
    int answers = 0;
    EXPECT_TRUE(dispatcher_.dispatch(name, args, [&](Answer a) {
      ++answers;
      out.ok = a.ok;
      out.text = a.ok ? a.value_text() : a.error;
    })) << name;
    EXPECT_EQ(answers, 1) << name;
    return out;
  }
  json::value result(std::string_view name, json::object args = {}) const {
    const Answered answered = call(name, std::move(args));
    EXPECT_TRUE(answered.ok) << name << ": " << answered.text;
    auto value = parse_json_text(answered.ok ? answered.text : "null");
    return value ? *value : json::value();
  }
  std::string list() const { return call("monitor_installations").text; }
  Texts listed_ids() const {
    Texts ids;
    const json::value listed = json::parse(list());
    for (const json::value& v : listed.as_array()) ids.emplace_back(v.at("id").as_string());
    return ids;
  }

  Dispatcher dispatcher_;
};

json::object with_id(std::string_view id) {
  return json::object{{"id", id}};
}

Texts text_list(const json::value& list) {
  Texts out;
  for (const json::value& v : list.as_array()) out.emplace_back(v.as_string());
  return out;
}

Texts in_order(Texts texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

sys::CapturedRun run_cli_with_id(const std::string& command, std::string_view id) {
  return test::run_build_executable(KELDRIN_CLI_EXE, {command, json::serialize(with_id(id))});
}

// What a small installer does: a folder with files in Program Files, a registration for the
// user, a key in both hives. Whatever undoing leaves is removed at the end.
struct Installed {
  Installed()
      : name(test::unique_name("KeldrinMonitored")),
        program_folder("C:\\Program Files\\" + name),
        registration(sys::Hive::kCurrentUser, test::new_registration_path("KeldrinMonitored")),
        machine_key(sys::Hive::kLocalMachine, "SOFTWARE\\" + name),
        user_key(sys::Hive::kCurrentUser, "SOFTWARE\\" + name) {
    test::write_file(program_folder + "\\app.exe", 4);
    test::write_file(program_folder + "\\data\\core.dll", 4);
    registration.set_text("DisplayName", "克德林监视测试");
    machine_key.set_text("Version", "1");
  }
  ~Installed() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(sys::to_wide(program_folder)), ignored);
  }

  std::string name;
  std::string program_folder;
  test::TestKey registration;
  test::TestKey machine_key;
  test::TestKey user_key;
};

TEST_F(MonitoredInstallations, FinishedOneIsSavedUndoneByIdAndForgotten) {
  const json::value begun = result("monitor_begin");
  const std::string id(begun.at("id").as_string());
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(json::serialize(begun), R"({"id":")" + id + R"(","name":null,"started_at":")" +
                                        std::string(begun.at("started_at").as_string()) +
                                        R"(","finished_at":null,"undone_at":null,)"
                                        R"("file_count":0,"folder_count":0,"registry_count":0})");
  EXPECT_EQ(list(), "[" + json::serialize(begun) + "]");

  std::optional<Installed> installed(std::in_place);
  const std::string program = *sys::canonical_path(installed->program_folder);
  const std::string registration = installed->registration.path();
  const std::string software = "SOFTWARE\\" + installed->name;

  const Answered finish = call("monitor_finish", with_id(id));
  ASSERT_TRUE(finish.ok) << finish.text;
  const json::value changes = *parse_json_text(finish.text);
  const json::value& installation = changes.at("installation");
  EXPECT_EQ(installation.at("id"), begun.at("id"));
  EXPECT_EQ(installation.at("name"), "克德林监视测试");
  EXPECT_EQ(installation.at("started_at"), begun.at("started_at"));
  EXPECT_TRUE(installation.at("finished_at").is_string());
  EXPECT_TRUE(installation.at("undone_at").is_null());
  EXPECT_EQ(installation.at("file_count"), 2);
  EXPECT_EQ(installation.at("folder_count"), 2);
  EXPECT_EQ(installation.at("registry_count"), 2);
  // Exactly the installation: Keldrin's own folder, where the snapshots were saved meanwhile,
  // is not part of it (undoing would delete the saved installations).
  EXPECT_EQ(
      in_order(text_list(changes.at("diff").at("added_files"))),
      in_order({program, program + "\\app.exe", program + "\\data", program + "\\data\\core.dll"}));
  EXPECT_EQ(in_order(text_list(changes.at("folders"))), in_order({program, program + "\\data"}));
  EXPECT_EQ(in_order(text_list(changes.at("diff").at("added_registry"))),
            in_order({registration, software}));
  const Texts hives = text_list(changes.at("registry"));
  EXPECT_EQ(in_order(hives),
            in_order({"HKCU\\" + registration, "HKLM\\" + software, "HKCU\\" + software}));
  const auto machine_line = std::find(hives.begin(), hives.end(), "HKLM\\" + software);
  ASSERT_NE(machine_line, hives.end());
  EXPECT_EQ(machine_line + 1 != hives.end() ? *(machine_line + 1) : "", "HKCU\\" + software)
      << "a key in both hives: the machine's line first, then the user's";
  EXPECT_EQ(list(), "[" + json::serialize(installation) + "]");

  // Another process finds it on disk, and undoes it there.
  const sys::CapturedRun shown = run_cli_with_id("monitor_installation", id);
  EXPECT_EQ(shown.exit_code, 0u) << shown.standard_error;
  EXPECT_EQ(shown.standard_output, finish.text + "\n");
  const sys::CapturedRun undone = run_cli_with_id("monitor_undo", id);
  EXPECT_EQ(undone.exit_code, 0u) << undone.standard_error;
  // The program folder goes with its contents, counted once.
  EXPECT_EQ(undone.standard_output, R"({"restored_files":1,"restored_registry":2,"errors":[]})"
                                    "\n");
  EXPECT_FALSE(test::exists(installed->program_folder));
  for (sys::Hive hive : {sys::Hive::kLocalMachine, sys::Hive::kCurrentUser}) {
    EXPECT_FALSE(test::key_exists(hive, software));
    EXPECT_FALSE(test::key_exists(hive, registration));
  }
  installed.reset();

  // A fresh dispatcher, as after a restart: the record says when it was undone, and undoing again
  // finds nothing left.
  dispatcher_ = Dispatcher();
  register_commands(dispatcher_, update::build_settings());
  const json::value saved = result("monitor_installation", with_id(id));
  const json::value& undone_at = saved.at("installation").at("undone_at");
  EXPECT_TRUE(undone_at.is_string());
  json::value expected = changes;
  expected.at("installation").as_object()["undone_at"] = undone_at;
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(list(), "[" + json::serialize(saved.at("installation")) + "]");
  EXPECT_EQ(json::serialize(result("monitor_undo", with_id(id))),
            R"({"restored_files":0,"restored_registry":0,"errors":[]})");
  EXPECT_TRUE(
      result("monitor_installation", with_id(id)).at("installation").at("undone_at").is_string());

  EXPECT_TRUE(result("monitor_forget", with_id(id)).is_null());
  EXPECT_FALSE(test::exists(folder() + "\\" + id));
  EXPECT_EQ(list(), "[]");
  // Gone already: nothing to do.
  EXPECT_TRUE(result("monitor_forget", with_id(id)).is_null());
}

// Every file below the saved installations' folder with its size: what "nothing changed" means.
Texts saved_files() {
  Texts out;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           std::filesystem::path(sys::to_wide(MonitoredInstallations::folder())), error)) {
    out.push_back(sys::from_wide(entry.path().wstring()) +
                  (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : ""));
  }
  return in_order(out);
}

TEST_F(MonitoredInstallations, OnePendingAtMostAndRefusalsChangeNothing) {
  const std::string finished(result("monitor_begin").at("id").as_string());
  ASSERT_TRUE(call("monitor_finish", with_id(finished)).ok);
  const std::string discarded(result("monitor_begin").at("id").as_string());
  EXPECT_EQ(listed_ids(), (Texts{discarded, finished})) << "newest first, the pending one included";
  const std::string pending(result("monitor_begin").at("id").as_string());
  EXPECT_FALSE(test::exists(folder() + "\\" + discarded)) << "beginning again discards it";
  EXPECT_EQ(listed_ids(), (Texts{pending, finished}));

  // A finish whose record cannot be written is not reported as saved: the installation stays
  // pending and can be finished later. (A folder where the new record would be written.)
  const std::string blocked = folder() + "\\" + pending + "\\installation.json.keldrin-new";
  ASSERT_TRUE(sys::create_directories(blocked));
  const Answered unsaved = call("monitor_finish", with_id(pending));
  EXPECT_FALSE(unsaved.ok);
  EXPECT_TRUE(unsaved.text.starts_with("保存监视记录失败: " + folder() + "\\" + pending +
                                       "\\installation.json: "))
      << unsaved.text;
  ::RemoveDirectoryW(sys::to_wide(blocked).c_str());
  EXPECT_TRUE(json::parse(list()).at(0).at("finished_at").is_null()) << list();

  // Records that cannot be read are passed over.
  const std::string record =
      test::read_text_file(folder() + "\\" + finished + "\\installation.json");
  test::write_text_file(folder() + "\\ffffffffffffffff\\installation.json", "{\"id\":");
  test::write_text_file(folder() + "\\eeeeeeeeeeeeeeee\\installation.json", record);
  test::write_text_file(folder() + "\\not-an-id\\installation.json", record);
  test::write_text_file(folder() + "\\dddddddddddddddd\\before.json", "{}");

  const std::string listing = list();
  const Texts files = saved_files();
  std::string upper = finished;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  const std::string invalid = "监视记录编号无效：应为 16 位小写十六进制字符";
  const struct {
    const char* command;
    std::string id;
    std::string error;  // the whole text, or its start when it ends in ": "
  } cases[] = {
      {"monitor_finish", finished, "监视记录 " + finished + " 已完成，不能再次完成"},
      {"monitor_finish", "0000000000000000", "未找到监视记录 0000000000000000"},
      {"monitor_undo", "0000000000000000", "未找到监视记录 0000000000000000"},
      {"monitor_installation", "0000000000000000", "未找到监视记录 0000000000000000"},
      {"monitor_installation", pending, "监视记录 " + pending + " 尚未完成"},
      {"monitor_undo", pending, "监视记录 " + pending + " 尚未完成"},
      {"monitor_installation", "ffffffffffffffff", "读取监视记录失败: "},
      {"monitor_installation", "eeeeeeeeeeeeeeee", "读取监视记录失败: "},
      {"monitor_finish", "dddddddddddddddd", "未找到监视记录 dddddddddddddddd"},
      // The same folder for the file system, but not an id: refused before a path is made.
      {"monitor_forget", upper, invalid},
      {"monitor_undo", upper, invalid},
      {"monitor_forget", "../x", invalid},
      {"monitor_forget", "..", invalid},
      {"monitor_undo", "..\\" + finished.substr(3), invalid},
      {"monitor_installation", finished.substr(1), invalid},
      {"monitor_finish", finished + "0", invalid},
      {"monitor_forget", "", invalid},
      {"monitor_forget", "C:\\Windows\\Temp\\x", invalid},
  };
  for (const auto& c : cases) {
    if (c.id == finished && c.error == invalid) continue;  // `upper` of an id without letters
    const Answered answered = call(c.command, with_id(c.id));
    EXPECT_FALSE(answered.ok) << c.command << " " << c.id << ": " << answered.text;
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(answered.text.starts_with(c.error))
          << c.command << " " << c.id << ": " << answered.text;
    } else {
      EXPECT_EQ(answered.text, c.error) << c.command << " " << c.id;
    }
  }
  EXPECT_EQ(list(), listing);
  EXPECT_EQ(saved_files(), files);
}

}  // namespace
}  // namespace keldrin
