// The shape of the house: every include of src/ points to its own folder or to a folder below
// it, so the layers app, cli -> backend -> features -> commands -> system -> base hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each folder of src/ and its floor. A folder may include only its own folder and lower floors;
// folders on one floor know nothing of each other.
const std::map<std::string, int> kFloors = {
    {"base", 0},      {"system", 1},  {"commands", 2}, {"uninstall", 3},
    {"leftovers", 3}, {"startup", 3}, {"monitor", 3},  {"update", 3},
    {"backend", 4},   {"app", 5},     {"cli", 5},
};

// Feature code works on plain records; only these folders read or write JSON.
const std::set<std::string> kJsonFolders = {"commands", "update", "backend", "app", "cli"};

struct Include {
  std::string file;  // relative to src/
  std::string target;
};

// The file an #include line names, or nothing for any other line.
std::optional<std::string> included(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return std::nullopt;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return std::nullopt;
  const std::size_t open = line.find_first_of("<\"", at + 7);
  if (open == std::string::npos) return std::nullopt;
  const std::size_t close = line.find(line[open] == '<' ? '>' : '"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return line.substr(open + 1, close - open - 1);
}

std::vector<Include> project_includes(const fs::path& src) {
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp" && extension != ".in") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (auto target = included(line)) {
        out.push_back({fs::relative(entry.path(), src).generic_string(), std::move(*target)});
      }
    }
  }
  return out;
}

std::string folder_of(const std::string& path) {
  return path.substr(0, path.find('/'));
}

TEST(Layout, EveryFolderHasAFloor) {
  for (const auto& entry : fs::directory_iterator(fs::path(KELDRIN_SOURCE_DIR) / "src")) {
    if (entry.is_directory()) {
      EXPECT_TRUE(kFloors.contains(entry.path().filename().string()))
          << entry.path() << " is a new folder: give it a floor in this test";
    }
  }
}

TEST(Layout, IncludesPointOnlyDownward) {
  const std::vector<Include> includes = project_includes(fs::path(KELDRIN_SOURCE_DIR) / "src");
  ASSERT_GT(includes.size(), 100u);
  for (const Include& include : includes) {
    const std::string from = folder_of(include.file);
    const std::string to = folder_of(include.target);
    if (include.target.find('/') == std::string::npos || !kFloors.contains(to)) continue;
    if (from == to) continue;
    EXPECT_LT(kFloors.at(to), kFloors.at(from))
        << include.file << " includes " << include.target << ": " << from << " may not use " << to;
  }
}

TEST(Layout, FeatureCodeNeedsNoJson) {
  for (const Include& include : project_includes(fs::path(KELDRIN_SOURCE_DIR) / "src")) {
    const bool json =
        include.target.starts_with("boost/json") || include.target.starts_with("commands/json") ||
        include.target == "commands/wire.h" || include.target == "commands/dispatcher.h";
    if (json) {
      EXPECT_TRUE(kJsonFolders.contains(folder_of(include.file)))
          << include.file << " includes " << include.target;
    }
  }
}

}  // namespace
