// get_program_icon against real files: the icons of this build's programs, and of a DLL whose
// icons are made to show faults (tests/fixtures/icon_fixture.rc.in), read through references as
// registrations write them. Every answer is read back as a browser would read the .ico file.
#include "commands/icons.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "backend/command_table.h"
#include "commands/dispatcher.h"
#include "commands/json.h"
#include "system/handles.h"
#include "system/wide.h"
#include "update/base64.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

struct Pixel {
  std::uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "rgba(" << int{p.r} << "," << int{p.g} << "," << int{p.b} << "," << int{p.a} << ")";
}

std::uint32_t read_le(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length) {
  std::uint32_t value = 0;
  for (std::size_t i = length; i-- > 0;) value = value << 8 | bytes[at + i];
  return value;
}

// The one 32x32 image of an .ico file, once every field of its header was checked (ok() says
// whether all held; each failure is reported).
class Ico {
 public:
  static constexpr std::uint32_t kImageLength = 40 + 32 * 32 * 4 + 32 * 4;  // header, XOR, AND

  explicit Ico(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() != 6 + 16 + kImageLength) {
      ADD_FAILURE() << "an .ico file of " << bytes_.size() << " bytes";
      return;
    }
    const struct {
      const char* field;
      std::size_t at, length;
      std::uint32_t value;
    } fields[] = {
        {"reserved", 0, 2, 0},
        {"type: an icon", 2, 2, 1},
        {"images", 4, 2, 1},
        {"width", 6, 1, 32},
        {"height", 7, 1, 32},
        {"palette", 8, 1, 0},
        {"planes", 10, 2, 1},
        {"bits a pixel", 12, 2, 32},
        {"image length", 14, 4, kImageLength},
        {"image offset", 18, 4, 22},
        {"BITMAPINFOHEADER length", 22, 4, 40},
        {"DIB width", 26, 4, 32},
        {"DIB height: XOR and AND rows", 30, 4, 64},
        {"DIB planes", 34, 2, 1},
        {"DIB bits a pixel", 36, 2, 32},
        {"DIB compression: BI_RGB", 38, 4, 0},
    };
    ok_ = true;
    for (const auto& f : fields) {
      const std::uint32_t value = read_le(bytes_, f.at, f.length);
      if (value == f.value) continue;
      ADD_FAILURE() << f.field << ": " << value << ", not " << f.value;
      ok_ = false;
    }
    // The system reads the image back as an icon of that size.
    const sys::UniqueIcon icon(::CreateIconFromResourceEx(bytes_.data() + 22, kImageLength, TRUE,
                                                          0x00030000, 32, 32, LR_DEFAULTCOLOR));
    if (!icon) {
      ADD_FAILURE() << "CreateIconFromResourceEx refused the image";
      ok_ = false;
    }
  }

  bool ok() const { return ok_; }

  // (x, y) from the top left; the rows are stored bottom-up.
  Pixel at(int x, int y) const {
    const std::size_t i = 22 + 40 + (static_cast<std::size_t>(31 - y) * 32 + x) * 4;
    return {bytes_[i + 2], bytes_[i + 1], bytes_[i], bytes_[i + 3]};
  }

  // Something to see: a good part of the pixels shown, in more than one colour.
  bool shows_a_picture() const {
    int shown = 0;
    std::set<std::array<std::uint8_t, 3>> colours;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const Pixel p = at(x, y);
        if (p.a < 128) continue;
        ++shown;
        colours.insert({p.r, p.g, p.b});
      }
    }
    return shown >= 32 * 32 / 4 && colours.size() >= 2;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  bool ok_ = false;
};

// The answer read back: nothing for null, else the .ico file its Base64 holds.
std::optional<Ico> program_icon(const std::string& reference) {
  const std::optional<std::string> base64 = get_program_icon(reference);
  if (!base64) return std::nullopt;
  auto bytes = update::decode_base64(*base64);
  EXPECT_TRUE(bytes) << "not Base64: " << reference;
  return Ico(bytes.value_or(std::vector<std::uint8_t>{}));
}

// A variable of this process, set for the owner's lifetime.
class Variable {
 public:
  Variable(const wchar_t* name, const std::string& value) : name_(name) {
    ::SetEnvironmentVariableW(name, sys::to_wide(value).c_str());
  }
  ~Variable() { ::SetEnvironmentVariableW(name_, nullptr); }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const wchar_t* name_;
};

const std::string kBuild = test::executable_folder();
constexpr Pixel kGreen{0, 255, 0, 255};      // the 32-pixel image of the icon with three sizes
constexpr Pixel kOrange{255, 128, 0, 255};   // the 24-bit icon, drawn by its mask
constexpr Pixel kWhite{255, 255, 255, 255};  // the black-and-white icon
constexpr Pixel kClear{0, 0, 0, 0};

TEST(ProgramIcon, ThisBuildsProgramsShowTheirIcons) {
  for (const char* program :
       {"keldrin.exe", "keldrin-demo-app-lumen-notes.exe", "keldrin-demo-app-harbor-mail.exe",
        "keldrin-demo-app-qingsong-ime.exe", "keldrin-demo-app-pixelforge-studio.exe",
        "keldrin-demo-app-kite-terminal.exe"}) {
    const auto ico = program_icon(kBuild + "\\" + program + ",0");
    ASSERT_TRUE(ico) << program;
    EXPECT_TRUE(ico->ok()) << program;
    EXPECT_TRUE(ico->shows_a_picture()) << program;
  }
  // A program without icon resources.
  EXPECT_FALSE(program_icon(kBuild + "\\keldrin-cli.exe"));
  EXPECT_FALSE(program_icon(kBuild + "\\keldrin-cli.exe,0"));
}

TEST(ProgramIcon, TheCommandAnswersBase64TextOrNull) {
  Dispatcher dispatcher;
  register_commands(dispatcher, update::build_settings());
  const auto call = [&](const std::string& reference) {
    const json::value args = json::object{{"iconPath", reference}};
    std::optional<Answer> answer;
    EXPECT_TRUE(
        dispatcher.dispatch("get_program_icon", args, [&](Answer a) { answer = std::move(a); }));
    return answer.value_or(Answer::failure("no answer"));
  };
  const Answer icon = call("\"" + kBuild + "\\keldrin.exe\",0");
  ASSERT_TRUE(icon.ok) << icon.error;
  auto text = parse_json_text(icon.value_text());
  ASSERT_TRUE(text && text->is_string()) << icon.value_text().substr(0, 80);
  auto bytes = update::decode_base64(std::string(text->as_string()));
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(Ico(std::move(*bytes)).ok());

  const Answer none = call(kBuild + "\\keldrin-cli.exe");
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.value_text(), "null");
}

// The fixture DLL in a folder whose name holds a comma and blanks, beside an .ico file.
class FixtureIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::CreateDirectoryW(sys::to_wide(folder_).c_str(), nullptr)) << folder_;
    ASSERT_TRUE(::CopyFileW(sys::to_wide(kBuild + "\\keldrin-icon-fixture.dll").c_str(),
                            sys::to_wide(dll_).c_str(), TRUE));
    ASSERT_TRUE(::CopyFileW(sys::to_wide(KELDRIN_TEST_FIXTURES "\\icons\\test-sizes.ico").c_str(),
                            sys::to_wide(ico_).c_str(), TRUE));
  }

  const test::TempDir dir_;
  const std::string folder_ = dir_ / "Icon Apps, v2";
  const std::string dll_ = folder_ + "\\fixture.dll";
  const std::string ico_ = folder_ + "\\sizes.ico";
};

TEST_F(FixtureIcons, TheReferenceNamesTheIcon) {
  const Variable variable(L"KELDRIN_ICON_TEST", folder_);
  test::write_text_file(dir_ / "not-a-program.exe", "MZ but nothing else");
  const struct {
    const char* why;
    std::string reference;
    std::optional<Pixel> centre;  // nothing: the answer is null
  } cases[] = {
      {"no index: the first icon, its 32-pixel image of three", dll_, kGreen},
      {"index 0", dll_ + ",0", kGreen},
      {"index 1: a 24-bit icon, alpha from its mask", dll_ + ",1", kOrange},
      {"index 2: black and white, no colour bitmap", dll_ + ",2", kWhite},
      {"resource id 101: the second icon", dll_ + ",-101", kOrange},
      {"resource id 5: the first icon", dll_ + ",-5", kGreen},
      {"resource id 102", dll_ + ",-102", kWhite},
      {"an index beyond the last", dll_ + ",3", std::nullopt},
      {"a resource id the file lacks", dll_ + ",-6", std::nullopt},
      {"the path quoted, the index after it", "\"" + dll_ + "\",1", kOrange},
      {"the whole reference quoted", "\"" + dll_ + ",-101\"", kOrange},
      {"blanks around the reference and the index", "  " + dll_ + ", 2 ", kWhite},
      {"an environment reference", "%KELDRIN_ICON_TEST%\\fixture.dll,-101", kOrange},
      {"quoted with an environment reference", "\"%KELDRIN_ICON_TEST%\\fixture.dll\",0", kGreen},
      {"an unknown variable", "%KELDRIN_NO_SUCH_VARIABLE%\\fixture.dll,0", std::nullopt},
      {"an .ico file", ico_, kGreen},
      {"an .ico file, index 0", ico_ + ",0", kGreen},
      {"an .ico file holds one icon", ico_ + ",1", std::nullopt},
      {"the extended form", "\\\\?\\" + dll_ + ",1", kOrange},
      {"a file without icons", kBuild + "\\keldrin-cli.exe,0", std::nullopt},
      {"a file that is no program", dir_ / "not-a-program.exe", std::nullopt},
      {"a missing file", folder_ + "\\missing.dll,0", std::nullopt},
      {"a folder", folder_, std::nullopt},
      {"the empty text", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto ico = program_icon(c.reference);
    ASSERT_EQ(ico.has_value(), c.centre.has_value()) << c.why << ": " << c.reference;
    if (!ico) continue;
    ASSERT_TRUE(ico->ok()) << c.why;
    EXPECT_EQ(ico->at(16, 16), *c.centre) << c.why;
    // The corners lie outside the disc every test icon shows: transparent, also where the icon
    // has no alpha of its own.
    EXPECT_EQ(ico->at(0, 0), kClear) << c.why;
    EXPECT_EQ(ico->at(31, 31), kClear) << c.why;
  }
}

TEST_F(FixtureIcons, RelativePathsAreNeverLookedFor) {
  // Both would be found, were they looked for: in the current folder, and in the folder of the
  // running program, which the system searches first.
  const test::CurrentFolder current(folder_);
  for (const std::string reference :
       {"fixture.dll,0", ".\\fixture.dll", "sizes.ico", "keldrin.exe,0", "\"keldrin.exe\",0"}) {
    EXPECT_FALSE(program_icon(reference)) << reference;
  }
}

TEST_F(FixtureIcons, ReadingIconsNeverRunsTheFile) {
  const std::string mark = dir_ / "ran";
  const Variable variable(L"KELDRIN_ICON_FIXTURE_MARK", mark);
  for (const char* index : {",0", ",1", ",-102", ",3"}) (void)program_icon(dll_ + index);
  EXPECT_FALSE(test::exists(mark)) << "the DLL ran while its icons were read";
  // The mark is made when the DLL runs: loaded as a program's DLL, it does.
  sys::UniqueModule loaded(::LoadLibraryW(sys::to_wide(dll_).c_str()));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(test::exists(mark));
}

}  // namespace
}  // namespace keldrin
