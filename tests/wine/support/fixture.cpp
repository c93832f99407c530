/*
 * Builds a program folder inside a fresh temp directory and reads back what the fixture
 * uninstaller logged. The constructor writes an ini whose first line names the log file, adds a
 * 100-byte payload under data\, and copies the built uninstaller in under the requested name.
 * calls() parses the log one line at a time, each line a JSON array of strings, into one argument
 * list per run.
 */
#include "wine/support/fixture.h"

#include <gtest/gtest.h>

#include "commands/json.h"
#include "system/wide.h"

namespace keldrin::test {

FixtureProgram::FixtureProgram(const std::string& file_name,
                               const std::vector<std::string>& settings)
    : folder_(dir_ / "Program Folder"),
      program_(folder_ + "\\" + file_name),
      log_(dir_ / "calls.log") {
  // The log line always comes first; each setting follows on its own CRLF-terminated line.
  std::string ini = "log=" + log_ + "\r\n";
  for (const std::string& s : settings) ini += s + "\r\n";
  write_text_file(folder_ + "\\keldrin-fixture.ini", ini);
  write_file(folder_ + "\\data\\payload.bin", 100);
  const std::string source = executable_folder() + "\\keldrin-fixture-uninstaller.exe";
  EXPECT_TRUE(::CopyFileW(sys::to_wide(source).c_str(), sys::to_wide(program_).c_str(), FALSE))
      << program_;
}

std::vector<std::vector<std::string>> FixtureProgram::calls() const {
  std::vector<std::vector<std::string>> out;
  const std::string text = read_text_file(log_);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // A last line without '\n' is still parsed, while a trailing '\n' just ends the loop because
    // start then equals the text's size; a blank line inside the log fails the expectation and is
    // skipped.
    auto line = parse_json_text(text.substr(start, end - start));
    EXPECT_TRUE(line) << text;
    if (line) {
      std::vector<std::string> arguments;
      for (const auto& a : line->as_array()) arguments.emplace_back(a.as_string());
      out.push_back(std::move(arguments));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace keldrin::test
