// A registration's DisplayIcon text read as a file and an icon index, and which files may be read.
#include "commands/icon_reference.h"

#include <gtest/gtest.h>

namespace keldrin {
namespace {

TEST(IconReference, SplitsPathAndIndex) {
  const struct {
    const char* text;
    const char* path;
    int index;
  } cases[] = {
      {R"(C:\App\app.exe)", R"(C:\App\app.exe)", 0},
      {R"(C:\App\app.exe,0)", R"(C:\App\app.exe)", 0},
      {R"(C:\App\app.exe,3)", R"(C:\App\app.exe)", 3},
      {R"(C:\App\app.dll,-101)", R"(C:\App\app.dll)", -101},
      {R"(C:\App\app.exe, 2 )", R"(C:\App\app.exe)", 2},
      {R"(  C:\App\app.exe,1  )", R"(C:\App\app.exe)", 1},
      // Quotes around the path alone, around the whole, and blanks inside them.
      {R"("C:\Program Files\App\app.exe",0)", R"(C:\Program Files\App\app.exe)", 0},
      {R"("C:\Program Files\App\app.exe,4")", R"(C:\Program Files\App\app.exe)", 4},
      {R"(" C:\App\app.exe ")", R"(C:\App\app.exe)", 0},
      {R"("C:\App\app.ico")", R"(C:\App\app.ico)", 0},
      // The last comma counts, and only before an integer.
      {R"(C:\My Apps,v2\app.exe)", R"(C:\My Apps,v2\app.exe)", 0},
      {R"(C:\My Apps,v2\app.exe,1)", R"(C:\My Apps,v2\app.exe)", 1},
      {R"("C:\A,1\app.exe",-7)", R"(C:\A,1\app.exe)", -7},
      {R"(C:\App\app.exe,)", R"(C:\App\app.exe,)", 0},
      {R"(C:\App\app.exe,1x)", R"(C:\App\app.exe,1x)", 0},
      {R"(C:\App\app.exe,+1)", R"(C:\App\app.exe,+1)", 0},
      {R"(C:\App\app.exe,1.5)", R"(C:\App\app.exe,1.5)", 0},
      {R"(C:\App\app.exe,99999999999)", R"(C:\App\app.exe,99999999999)", 0},  // not an int
      {R"(C:\App\app.exe,-2147483648)", R"(C:\App\app.exe)", -2147483647 - 1},
      // Expanded later: the split does not look inside variables.
      {R"(%ProgramFiles%\App\app.exe,2)", R"(%ProgramFiles%\App\app.exe)", 2},
      {"", "", 0},
      {R"("")", "", 0},
      {",5", "", 5},
  };
  for (const auto& c : cases) {
    const IconReference reference = split_icon_reference(c.text);
    EXPECT_EQ(reference.path, c.path) << c.text;
    EXPECT_EQ(reference.index, c.index) << c.text;
  }
}

TEST(IconReference, ReadsOnlyFullyQualifiedPathsOnThisMachine) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view path;
    bool acceptable;
  } cases[] = {
      {R"(C:\Program Files\App\app.exe)", true},
      {R"(c:/App/app.exe)", true},
      {R"(\\?\C:\App\app.exe)", true},
      // Relative to the current folder, drive or search path.
      {"app.exe", false},
      {R"(App\app.exe)", false},
      {R"(.\app.exe)", false},
      {R"(C:app.exe)", false},
      {R"(\App\app.exe)", false},
      {"", false},
      // Unexpanded: a variable the system does not know.
      {R"(%NoSuchVariable%\app.exe)", false},
      // A share, and the device namespace.
      {R"(\\server\share\app.exe)", false},
      {R"(//server/share/app.exe)", false},
      {R"(\\?\UNC\server\share\app.exe)", false},
      {R"(\\.\C:\App\app.exe)", false},
      {R"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\app.exe)", false},
      // Names the system reads otherwise than written.
      {R"(C:\App\..\Windows\app.exe)", false},
      {R"(C:\App\CON)", false},
      {R"(C:\App\app.exe:stream)", false},
      {"C:\\App\\app.exe\nC:\\other.exe", false},
      {"C:\\App\\app.exe\0.txt"sv, false},  // the system would read "C:\App\app.exe"
  };
  for (const auto& c : cases) EXPECT_EQ(is_icon_path_acceptable(c.path), c.acceptable) << c.path;
}

}  // namespace
}  // namespace keldrin
