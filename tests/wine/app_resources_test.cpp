// What the built keldrin.exe carries: subsystem, manifest, version, icon, page files.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/page_routing.h"
#include "system/files.h"
#include "system/handles.h"
#include "system/wide.h"
#include "wine/support/test_env.h"

namespace keldrin {
namespace {

// Loads keldrin.exe from the test executable's folder as a data file and image resource, so its
// resources can be read without running it. If loading fails, each test stops in SetUp.
class AppResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.reset(::LoadLibraryExW(sys::to_wide(path_).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(module_) << path_;
  }

  // Returns an empty view when the resource is absent. The view points into the loaded module and
  // stays valid only while module_ holds it.
  std::string_view resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC info = ::FindResourceW(module_.get(), name, type);
    if (!info) return {};
    const void* data = ::LockResource(::LoadResource(module_.get(), info));
    return {static_cast<const char*>(data), ::SizeofResource(module_.get(), info)};
  }

  // path_ is declared, and so initialized, before module_, and SetUp reads it.
  std::string path_ = test::executable_folder() + "\\keldrin.exe";
  sys::UniqueModule module_;
};

// Reads the raw PE headers from the file: e_lfanew in the DOS header gives the offset of the
// 64-bit NT headers.
TEST_F(AppResources, GuiSubsystem) {
  auto bytes = sys::read_file(path_);
  ASSERT_TRUE(bytes);
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes->data(), sizeof dos);
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, bytes->data() + dos.e_lfanew, sizeof nt);
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST_F(AppResources, ManifestAsksForNoElevation) {
  // Manifest resource 1 must request asInvoker (no elevation), version 6 of the common controls
  // and per-monitor v2 DPI awareness.
  const std::string_view manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  for (const char* part : {"level=\"asInvoker\"", "Microsoft.Windows.Common-Controls",
                           "version=\"6.0.0.0\"", "PerMonitorV2"}) {
    EXPECT_NE(manifest.find(part), std::string_view::npos) << part;
  }
}

TEST_F(AppResources, VersionInformation) {
  const std::wstring file = sys::to_wide(path_);
  DWORD ignored = 0;
  // The first call gives the buffer size; an empty buffer means the file has no version resource.
  std::vector<std::uint8_t> info(::GetFileVersionInfoSizeW(file.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(::GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG(low, high) puts the major in the high word, so MS = 1.0 and LS = 2.0, which reads as
  // 1.0.2.0.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 2));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 2));
  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    // Strings are read from the 080404b0 language and code page block. A lookup that fails gives
    // an empty string.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    if (!::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars))
      return std::string();
    // The character count includes the terminating null, so one is dropped.
    return sys::from_wide(std::wstring_view(value, chars > 0 ? chars - 1 : 0));
  };
  EXPECT_EQ(text(L"CompanyName"), "vantro");
  EXPECT_EQ(text(L"ProductName"), "克德林 Keldrin");
  EXPECT_EQ(text(L"FileDescription"), "克德林 Keldrin");
  EXPECT_EQ(text(L"ProductVersion"), "1.0.2");
}

#pragma pack(push, 2)
// Packed to 2 so that it is 14 bytes, matching the on-disk group icon directory entry.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(AppResources, IconGroupHasSixSizes) {
  // The 6-byte group header holds the entry count at offset 4; the entries follow it.
  const std::string_view group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), 6u);
  WORD count;
  std::memcpy(&count, group.data() + 4, 2);
  ASSERT_EQ(count, 6);
  // The size must be exactly the header plus 14 bytes per entry.
  ASSERT_EQ(group.size(), 6u + count * sizeof(GroupIconEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry e;
    std::memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
    EXPECT_EQ(e.bit_count, 32);
    // A width byte of 0 means 256 px.
    sizes.push_back(e.width == 0 ? 256 : e.width);
    const std::string_view image = resource(RT_ICON, MAKEINTRESOURCEW(e.id));
    ASSERT_EQ(image.size(), e.bytes);
    // PNG is detected by its signature bytes. Only the 256 px entry, with width 0, may be PNG.
    const bool png = image.starts_with("\x89PNG");
    EXPECT_EQ(png, e.width == 0) << "only the 256 px image is stored as PNG";
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST_F(AppResources, PageFilesAreEmbedded) {
  // Each page route's resource id must name non-empty RCDATA.
  for (const app::PageRoute& route : app::kPageRoutes) {
    EXPECT_FALSE(resource(RT_RCDATA, MAKEINTRESOURCEW(route.resource_id)).empty()) << route.path;
  }
  // Resource 206 is expected to hold PNG data.
  EXPECT_TRUE(resource(RT_RCDATA, MAKEINTRESOURCEW(206)).starts_with("\x89PNG"));
}

}  // namespace
}  // namespace keldrin
