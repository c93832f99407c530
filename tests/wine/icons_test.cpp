// get_icon_base64 against real files: what a reference names once cut at its first comma, and
// null for every way the file cannot be had.
#include "commands/icons.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backend/command_table.h"
#include "system/handles.h"
#include "system/wide.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

// All files are written before any case runs. The expected strings are standard base64: the three
// bytes "abc" make exactly four characters with no padding, and the single byte 0xff makes two
// characters followed by "==".
TEST(Icons, AnswersTheNamedFileAsBase64OrNull) {
  const test::TempDir dir;
  const std::string three = dir / "tool.exe";
  test::write_text_file(three, "abc");
  test::write_text_file(dir / "one.ico", "\xff");
  test::write_text_file(dir / "empty.ico", "");
  test::write_text_file(dir / "My Apps", "hi");  // what a reference with a comma is cut to
  // The whole path exists too, yet the expected answer is "aGk=", the base64 of the "hi" in "My
  // Apps". That shows the reference is cut at its first comma rather than tried whole first.
  test::write_text_file(dir / "My Apps,v2\\app.ico", "abc");
  // Only the whole path exists here, so cutting at the comma leaves a file that is not there, and
  // the answer is null.
  test::write_text_file(dir / "Other,v2\\app.ico", "abc");
  const std::string locked = dir / "locked.ico";
  test::write_text_file(locked, "abc");
  // Open with no sharing: the file is there, but nobody else may read it.
  sys::UniqueHandle lock(::CreateFileW(sys::to_wide(locked).c_str(), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Without a held handle the "cannot be read" case would read the file and test nothing; the
  // handle stays open until the test ends.
  ASSERT_TRUE(lock);

  const struct {
    const char* why;
    std::string reference;
    std::optional<std::string> base64;
  } cases[] = {
      {"three bytes: four characters, no padding", three, "YWJj"},
      {"one byte: padded with two", dir / "one.ico", "/w=="},
      {"an empty file: the empty text", dir / "empty.ico", ""},
      {"an icon index after the comma", three + ",0", "YWJj"},
      {"a resource id after the comma", three + ",-101", "YWJj"},
      {"a folder", dir.path(), std::nullopt},
      {"a missing file", dir / "missing.ico", std::nullopt},
      {"a quoted path keeps its quotes", "\"" + three + "\",0", std::nullopt},
      {"a reference starting with a comma", "," + three, std::nullopt},
      {"a folder name with a comma: cut there, to a file that exists", dir / "My Apps,v2\\app.ico",
       "aGk="},
      {"a folder name with a comma: cut there, to nothing", dir / "Other,v2\\app.ico",
       std::nullopt},
      {"a file that cannot be read", locked, std::nullopt},
      {"an empty reference", "", std::nullopt},
  };
  // On a mismatch the case's why text is printed, naming the reference that failed.
  for (const auto& c : cases) EXPECT_EQ(get_icon_base64(c.reference), c.base64) << c.why;
}

TEST(Icons, TheCommandRefusesOnlyAnArgumentThatIsNotText) {
  Dispatcher dispatcher;
  register_commands(dispatcher, update::build_settings());
  // dispatch must accept the command name. The answer arrives through the callback, and if the
  // callback never ran the lambda yields a failure, so the checks below still fail.
  const auto call = [&](std::string_view args) {
    std::optional<Answer> answer;
    EXPECT_TRUE(dispatcher.dispatch("get_icon_base64", *parse_json_text(args),
                                    [&](Answer a) { answer = std::move(a); }));
    return answer.value_or(Answer::failure("no answer"));
  };
  // An empty string is still text, so the command runs and answers ok with a JSON null, as
  // get_icon_base64 does for an empty reference.
  const Answer empty = call(R"({"iconPath":""})");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.value_text(), "null");
  // JSON null is not text, so argument parsing refuses it before the command runs.
  const Answer null = call(R"({"iconPath":null})");
  EXPECT_FALSE(null.ok);
  EXPECT_TRUE(null.error.starts_with(
      "invalid args `iconPath` for command `get_icon_base64`: invalid type: null"))
      << null.error;
}

}  // namespace
}  // namespace keldrin
