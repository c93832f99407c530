// What ties a downloaded installer to its offer: the offered version points forward, the signed
// file name is the offered one, and the installer declares the offered version.
#include "update/installer_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace keldrin::update {
namespace {

const SemVer kRunning = *parse_semver("1.0.2");

TEST(InstallerChecks, TheOfferMustBeNewerThanTheRunningVersion) {
  const struct {
    const char* offered;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"1.0.3", nullptr},
      {"9.9.9", nullptr},
      {"1.0.3-rc.1", nullptr},
      {"1.0.2", "更新版本无效: 提供的版本 1.0.2 不高于当前版本 1.0.2"},
      {"1.0.2+build.9", "更新版本无效: 提供的版本 1.0.2+build.9 不高于当前版本 1.0.2"},
      {"1.0.2-rc.1", "更新版本无效: 提供的版本 1.0.2-rc.1 不高于当前版本 1.0.2"},
      {"1.0.1", "更新版本无效: 提供的版本 1.0.1 不高于当前版本 1.0.2"},
      {"v1.0.3", "更新版本无效: v1.0.3 不是语义化版本"},
  };
  for (const auto& c : cases) {
    const auto checked = check_offered_version(c.offered, kRunning);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.offered << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.offered;
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(InstallerChecks, FileNamesOfTrustedCommentsAndAddresses) {
  const struct {
    const char* comment;
    std::optional<std::string> name;
  } comments[] = {
      // minisign's default, with and without the marker of a hashed signature.
      {"timestamp:1700000000\tfile:keldrin_1.0.3_x64-setup.exe\thashed",
       "keldrin_1.0.3_x64-setup.exe"},
      {"timestamp:1700000000\tfile:my setup.exe", "my setup.exe"},
      {"file:", ""},
      {"keldrin fixture installer", std::nullopt},
      {"timestamp:1700000000\tprofile:x", std::nullopt},
      {"note: file:x.exe", std::nullopt},  // only a whole field names a file
  };
  for (const auto& c : comments) EXPECT_EQ(signed_file_name(c.comment), c.name) << c.comment;

  const struct {
    const char* url;
    const char* name;
  } urls[] = {
      {"https://h.example/downloads/keldrin_1.0.3_x64-setup.exe", "keldrin_1.0.3_x64-setup.exe"},
      {"https://h.example/a/setup.exe?from=page#top", "setup.exe"},
      {"https://h.example/my%20setup.exe", "my setup.exe"},
      {"https://h.example/100%25.exe", "100%.exe"},
      {"https://h.example/bad%zz%2.exe", "bad%zz%2.exe"},  // not escapes: kept as they are
      {"https://h.example/a%2Fb.exe", "a/b.exe"},
      {"https://h.example", ""},
      {"http://127.0.0.1:8080/setup.msi", "setup.msi"},
  };
  for (const auto& c : urls) EXPECT_EQ(url_file_name(c.url), c.name) << c.url;
}

TEST(InstallerChecks, ASignatureThatNamesAFileBindsTheAddressToIt) {
  Signature named;
  named.trusted_comment = "timestamp:1700000000\tfile:keldrin_1.0.1_x64-setup.exe\thashed";
  EXPECT_TRUE(check_signed_file_name(named, "https://h.example/keldrin_1.0.1_x64-setup.exe"));
  const auto other = check_signed_file_name(named, "https://h.example/keldrin_9.9.9_x64-setup.exe");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(),
            "签名验证失败: 签名所属的文件是 keldrin_1.0.1_x64-setup.exe, 下载的文件是 "
            "keldrin_9.9.9_x64-setup.exe");
  // Names are compared as the maker wrote them: another case is another file.
  EXPECT_FALSE(check_signed_file_name(named, "https://h.example/KELDRIN_1.0.1_X64-SETUP.EXE"));

  Signature unnamed;
  unnamed.trusted_comment = "keldrin fixture installer";
  EXPECT_TRUE(check_signed_file_name(unnamed, "https://h.example/anything.exe"));
}

TEST(InstallerChecks, TheInstallerMustDeclareTheOfferedVersion) {
  const struct {
    const char* declared;
    const char* offered;
    bool same;
  } cases[] = {
      {"1.0.3", "1.0.3", true},
      {" 1.0.3 ", "1.0.3", true},
      {"1.0.3.0", "1.0.3", true},     // a version resource's four numbers
      {"1, 0, 3, 0", "1.0.3", true},  // as old resource scripts write them
      {"1.0.3+build.7", "1.0.3", true},
      {"1.0.3-rc.1", "1.0.3-rc.1", true},
      {"1.0.1", "9.9.9", false},    // an older release offered as newer
      {"1.0.3.1", "1.0.3", false},  // a build no semantic version names
      {"1.0.3-rc.1", "1.0.3", false},
      {"1.0.3", "1.0.3-rc.1", false},
      {"1.0", "1.0.0", false},
      {"", "1.0.3", false},
      {"70000.0.3.0", "70000.0.3", false},  // not a version resource's numbers
      {"1.0.3.0.0", "1.0.3", false},
      {"v1.0.3", "1.0.3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(declares_version(c.declared, *parse_semver(c.offered)), c.same)
        << c.declared << " / " << c.offered;
    EXPECT_EQ(check_declared_version(c.declared, c.offered).has_value(), c.same)
        << c.declared << " / " << c.offered;
  }
  EXPECT_EQ(check_declared_version("1.0.1", "9.9.9").error(),
            "安装程序版本不符: 更新提供的版本为 9.9.9, 安装程序声明的版本为 1.0.1");
}

}  // namespace
}  // namespace keldrin::update
