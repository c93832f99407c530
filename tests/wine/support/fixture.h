// A program folder with the fixture uninstaller in it, as real installers leave them.
#pragma once

#include <string>
#include <vector>

#include "wine/support/test_env.h"

namespace keldrin::test {

class FixtureProgram {
 public:
  // Copies the fixture uninstaller into a fresh folder under `file_name` and writes its settings
  // ("key=value" lines, see tests/fixtures/fixture_uninstaller.cpp); the log is kept outside the
  // folder, so it survives the folder's removal.
  explicit FixtureProgram(const std::string& file_name = "uninst.exe",
                          const std::vector<std::string>& settings = {});

  const std::string& folder() const { return folder_; }
  const std::string& program() const { return program_; }
  // The argument lists of every run so far, oldest first.
  std::vector<std::vector<std::string>> calls() const;
  const std::string& log_path() const { return log_; }

 private:
  TempDir dir_;
  std::string folder_;
  std::string program_;
  std::string log_;
};

}  // namespace keldrin::test
