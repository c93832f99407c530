// The update component against a loopback server: the check's outcomes, what fetching refuses,
// and that only a verified installer ever runs.
#include "update/updater.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "commands/json.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/wide.h"
#include "update/http_get.h"
#include "update/installer_version.h"
#include "wine/support/loopback_server.h"
#include "wine/support/test_env.h"
#include "wine/support/update_fixtures.h"
#include "wine/support/watchdog.h"

namespace keldrin::update {
namespace {

using namespace std::chrono_literals;

using test::update_manifest;

// The files that downloads have left in the temp folder.
std::set<std::string> downloads() {
  // The result is a sorted set, so two snapshots taken before and after a step can be compared
  // with == to show that nothing was left behind.
  std::set<std::string> names;
  // The helper needs the temp folder to be known; when listing the folder fails, the set simply
  // stays empty.
  const auto entries = sys::list_directory(*sys::temp_directory());
  if (entries) {
    for (const sys::DirEntry& e : *entries) {
      // Only names with the download prefix count, the same prefix the started installer's path
      // carries, so other temp files never change the snapshot.
      if (e.name.starts_with("keldrin-update-")) names.insert(e.name);
    }
  }
  return names;
}

// Gives each test its own loopback server. settings() points the endpoint at that server's
// /latest.json with the fixture key, plain HTTP allowed and 1.0.2 as the running version, so every
// check in a test reaches only this server.
class UpdateTest : public ::testing::Test {
 protected:
  UpdateSettings settings() const {
    return UpdateSettings{server_.url("/latest.json"), key_, true, "1.0.2"};
  }

  test::LoopbackServer server_;
  const std::string key_ = test::fixture_update_key();
};

// The command text for each manifest is null when the offered version is not above 1.0.2.
// Otherwise it is "v", the version, a newline and the notes, and empty notes still leave the
// newline. Network and manifest failures also come back as text starting with the check-failed
// message, not as an error.
TEST_F(UpdateTest, CommandTextForEachOutcome) {
  const struct {
    const char* why;
    test::CannedAnswer answer;
    std::optional<std::string> text;  // nothing: JSON null
    // Set only for the malformed manifest, whose message ends with the JSON parser's own detail,
    // so only its start is compared.
    bool prefix_only = false;
  } cases[] = {
      {"the running version", {200, update_manifest("1.0.2", "旧说明")}, std::nullopt},
      {"an older version", {200, update_manifest("1.0.1")}, std::nullopt},
      {"an update with notes",
       {200, update_manifest("1.0.3", "修复若干问题\n新增功能")},
       "v1.0.3\n修复若干问题\n新增功能"},
      {"an update without notes", {200, update_manifest("1.0.3")}, "v1.0.3\n"},
      {"a pre-release of the next version",
       {200, update_manifest("1.0.3-rc.1", "")},
       "v1.0.3-rc.1\n"},
      {"a malformed manifest",
       {200, R"({"version": "1.0.3", "platforms": )"},
       "检查更新失败: 更新清单不是有效的 JSON: ",
       true},
      {"no entry for this target",
       {200, R"({"version":"1.0.3","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})"},
       "检查更新失败: 更新清单没有 windows-x86_64 平台的条目"},
      {"no manifest at the address",
       {404, "gone"},
       "检查更新失败: 服务器应答 HTTP 404: " + server_.url("/latest.json")},
  };
  // The answer at /latest.json is replaced before each case, so every check sees only its own
  // manifest.
  for (const auto& c : cases) {
    server_.answer("/latest.json", c.answer);
    const auto result = vantro_check_update_text(settings());
    // The outer result fails only for unusable settings; every case here must yield a value,
    // either null or text.
    ASSERT_TRUE(result) << c.why << ": " << result.error().message();
    ASSERT_EQ(result->has_value(), c.text.has_value()) << c.why << ": " << result->value_or("");
    if (c.prefix_only) {
      EXPECT_TRUE((*result)->starts_with(*c.text)) << c.why << ": " << **result;
    } else if (c.text) {
      EXPECT_EQ(**result, *c.text) << c.why;
    }
  }

  // A port with nothing listening refuses the connection, and that too arrives as text naming the
  // endpoint and the OS error, not as an error result.
  UpdateSettings unreachable = settings();
  unreachable.endpoint = "http://127.0.0.1:" + std::to_string(test::unused_port()) + "/latest.json";
  const auto failed = vantro_check_update_text(unreachable);
  ASSERT_TRUE(failed && *failed);
  EXPECT_EQ(**failed, "检查更新失败: 请求 " + unreachable.endpoint +
                          " 失败: 无法连接服务器 (os error 12029)");
}

// Settings are checked before any request. Each unusable case makes both the command text and
// check_for_update fail as errors, and the server never sees a request.
TEST_F(UpdateTest, SettingsThatCannotWorkAreAnError) {
  // This build's own settings can be used.
  const UpdateSettings built = build_settings();
  EXPECT_EQ(built.current_version, "1.0.2");
  // The streamed prepare() is evaluated only when the assertion fails, to print why.
  EXPECT_TRUE(prepare(built)) << prepare(built).error();
  // The release build speaks HTTPS only (a build configured with KELDRIN_UPDATE_ALLOW_HTTP fails
  // here on purpose: it must never ship).
  EXPECT_TRUE(built.endpoint.starts_with("https://")) << built.endpoint;
  EXPECT_FALSE(built.allow_http);

  server_.answer("/latest.json", {200, update_manifest("1.0.3")});
  UpdateSettings bad_key = settings();
  // A single line, where the key text must hold two: a comment line and a key line.
  bad_key.public_key = "RWRlvgtpR2dHAq9uuMHwkQnk3HoiN6gzPOqmJ0miUqomGljcuECKVuUU";  // a key line
  UpdateSettings https_only = settings();
  // The endpoint from settings() is still plain HTTP, so forbidding HTTP makes these settings
  // unusable.
  https_only.allow_http = false;
  UpdateSettings no_endpoint = settings();
  no_endpoint.endpoint.clear();
  const struct {
    const char* why;
    UpdateSettings settings;
    const char* error;
  } cases[] = {
      {"not the key file's Base64", bad_key, "公钥格式无效: 应为两行(注释行和密钥行)"},
      {"plain HTTP not allowed", https_only, "更新地址必须使用 HTTPS: "},
      {"no endpoint", no_endpoint, "未配置更新地址"},
  };
  for (const auto& c : cases) {
    const auto text = vantro_check_update_text(c.settings);
    ASSERT_FALSE(text) << c.why;
    EXPECT_TRUE(text.error().message().starts_with(c.error))
        << c.why << ": " << text.error().message();
    EXPECT_FALSE(check_for_update(c.settings)) << c.why;
  }
  // Shows that every refusal above came before any fetch.
  EXPECT_TRUE(server_.requests().empty());
}

// check_for_update returns the parsed offer. raw_json holds the manifest text byte for byte, and
// pub_date comes from update_manifest's default because none is passed.
TEST_F(UpdateTest, CheckHandsBackTheOffer) {
  const std::string text =
      update_manifest("1.0.3", "说明", "https://h.example/k_1.0.3.exe", "c2lnbmF0dXJl");
  server_.answer("/latest.json", {200, text});
  const auto offer = check_for_update(settings());
  ASSERT_TRUE(offer) << offer.error().message();
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "1.0.3");
  EXPECT_EQ((*offer)->notes, "说明");
  EXPECT_EQ((*offer)->pub_date, "2025-06-01T12:00:00+08:00");
  EXPECT_EQ((*offer)->url, "https://h.example/k_1.0.3.exe");
  EXPECT_EQ((*offer)->signature, "c2lnbmF0dXJl");
  EXPECT_EQ((*offer)->raw_json, text);
  // One check makes exactly one request.
  EXPECT_EQ(server_.requests(), std::vector<std::string>{"/latest.json"});
}

// A redirect must lead to HTTPS even though settings() allows a plain HTTP endpoint. The manifest
// size limit holds whether or not the length is announced in advance.
TEST_F(UpdateTest, FetchingKeepsToHttpsRedirectsAndTheSizeLimit) {
  // Padding with blanks keeps a manifest valid at any length.
  const std::string at_limit =
      update_manifest("1.0.3") +
      std::string(kMaxManifestLength - update_manifest("1.0.3").size(), ' ');
  const std::string too_long = at_limit + " ";
  // The message names the limit in bytes and then the requested address.
  const std::string limit_error = "下载内容超过 1048576 字节的上限: " + server_.url("/latest.json");
  const struct {
    const char* why;
    // The third field adds raw header lines. A fourth field of false sends the body without
    // announcing its length, so the limit must also be enforced while reading.
    test::CannedAnswer answer;
    std::string error;  // empty: an update is offered
  } cases[] = {
      {"a redirect to plain HTTP",
       {302, "", "Location: " + server_.url("/moved.json") + "\r\n"},
       "拒绝重定向到非 HTTPS 地址: " + server_.url("/moved.json")},
      {"a relative redirect from plain HTTP",
       {301, "", "Location: moved.json\r\n"},
       "拒绝重定向到非 HTTPS 地址: " + server_.url("/moved.json")},
      {"a manifest of exactly the limit", {200, at_limit}, ""},
      {"one byte more, announced", {200, too_long}, limit_error},
      {"one byte more, not announced", {200, too_long, "", false}, limit_error},
  };
  // A valid manifest waits at the redirect target, so following a redirect would succeed and only
  // its refusal can give the expected error.
  server_.answer("/moved.json", {200, update_manifest("1.0.3")});
  for (const auto& c : cases) {
    server_.answer("/latest.json", c.answer);
    const auto offer = check_for_update(settings());
    if (c.error.empty()) {
      EXPECT_TRUE(offer && *offer) << c.why << ": " << (offer ? "" : offer.error().message());
    } else {
      ASSERT_FALSE(offer) << c.why;
      EXPECT_EQ(offer.error().message(), c.error) << c.why;
    }
  }
  // Requests accumulate over all cases. None may reach /moved.json, so each redirect is refused
  // before it is followed.
  for (const std::string& target : server_.requests()) EXPECT_NE(target, "/moved.json");
}

// Both hold points keep the connection open without finishing the answer, and a one-second receive
// limit must end each fetch with the time-out message.
TEST_F(UpdateTest, AServerThatStopsAnsweringEndsTheFetchAtItsTimeLimit) {
  // Under Wine, WinHTTP waited for an answer's head without any limit.
  const struct {
    const char* why;
    test::LoopbackServer::Hold where;
  } cases[] = {
      {"the request taken in, nothing answered", test::LoopbackServer::Hold::kBeforeAnswer},
      {"the head sent, the body never", test::LoopbackServer::Hold::kAfterHead},
  };
  server_.answer("/latest.json", {200, update_manifest("1.0.3")});
  FetchOptions options{true, kMaxManifestLength, "test"};
  options.receive_timeout = 1s;
  for (const auto& c : cases) {
    server_.hold(c.where);
    // The sink accepts every chunk, so only the time-out can make the fetch fail.
    const auto fetched =
        http_get(server_.url("/latest.json"), options,
                 [](std::span<const std::uint8_t>) -> Expected<void, std::string> { return {}; });
    // Releasing after http_get returns lets the held server thread finish before the next case
    // holds it again.
    server_.release();
    ASSERT_FALSE(fetched) << c.why;
    // Windows answers with WinHTTP's code for a time-out (12002), Wine with Winsock's (10060).
    EXPECT_TRUE(fetched.error().starts_with("请求 " + server_.url("/latest.json") +
                                            " 失败: 等待服务器超时 (os error "))
        << c.why << ": " << fetched.error();
  }
}

// declared_version reads the version a Windows program carries in its version resource, or the one
// a Windows Installer package declares. The caller picks which by kind, not by the file's
// extension.
TEST(InstallerVersion, ReadsWhatAProgramOrAPackageDeclares) {
  const test::TempDir dir;
  const std::string not_a_package = dir / "setup.msi";
  // Starts like a program but is not a package, so reading it as a package fails with a message
  // naming the path.
  test::write_text_file(not_a_package, "MZ: not a Windows Installer database");
  const struct {
    const char* why;
    std::string path;
    InstallerKind kind;
    std::string result;  // the version, or the start of the error
    bool ok;
  } cases[] = {
      {"the next release", test::executable_folder() + "\\keldrin-fixture-installer.exe",
       InstallerKind::kProgram, KELDRIN_FIXTURE_NEXT_VERSION, true},
      {"an older release", test::executable_folder() + "\\keldrin-fixture-installer-old.exe",
       InstallerKind::kProgram, KELDRIN_FIXTURE_OLD_VERSION, true},
      {"a package", test::executable_folder() + "\\installers\\copperline-invoicing.msi",
       InstallerKind::kPackage, "2.3.0", true},
      {"a program without a version resource",
       test::executable_folder() + "\\keldrin-fixture-uninstaller.exe", InstallerKind::kProgram,
       "安装程序版本不符: 安装程序没有声明版本", false},
      {"not a package", not_a_package, InstallerKind::kPackage, "读取安装程序 " + not_a_package,
       false},
  };
  for (const auto& c : cases) {
    const auto version = declared_version(sys::to_wide(c.path), c.kind);
    // On a wrong outcome the version or the error text is printed, so the failure shows what was
    // read.
    ASSERT_EQ(version.has_value(), c.ok) << c.why << ": " << (version ? *version : version.error());
    if (c.ok) {
      EXPECT_EQ(*version, c.result) << c.why;
    } else {
      EXPECT_TRUE(version.error().starts_with(c.result)) << c.why << ": " << version.error();
    }
  }
}

// Only an installer that passes every check runs. Each refused offer leaves no download behind and
// never starts, and the one good release starts from the verified file in the temp folder.
TEST_F(UpdateTest, OnlyAVerifiedInstallerRuns) {
  const test::TempDir dir;
  const std::string log = dir / "installs.log";
  // When the fixture installer runs, it appends its own path to the file named by this variable,
  // so the log lists every installer that actually started.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"KELDRIN_FIXTURE_INSTALL_LOG", sys::to_wide(log).c_str()));
  const std::string installer = test::fixture_installer();
  const std::string signature = test::fixture_installer_signature();
  const std::string other_signature = test::read_text_file(std::string(KELDRIN_TEST_FIXTURES) +
                                                           "/update/payload.bin.other.minisig");
  // An offer's signature is the Base64 of a signature file's text. A signature by another key is
  // encoded the same way, so it gets past parsing and reaches the key check.
  const std::string other_key =
      encode_base64(std::vector<std::uint8_t>(other_signature.begin(), other_signature.end()));
  // The snapshot is taken first, so files left by earlier runs do not count against the refusals.
  const std::set<std::string> before = downloads();
  // An older release as the maker published it: its own name, its own good signature.
  const std::string old_name = test::fixture_release_name(KELDRIN_FIXTURE_OLD_VERSION);
  const std::string old_release = test::fixture_release(KELDRIN_FIXTURE_OLD_VERSION);
  const std::string old_signature = test::fixture_release_signature(KELDRIN_FIXTURE_OLD_VERSION);

  const struct {
    const char* why;
    std::string path;
    test::CannedAnswer answer;
    std::string signature;
    std::string error;
    // Whether the server must have seen the download. Checks on the offer alone (version, name,
    // key, extension, scheme) refuse before fetching, while the content checks need the file.
    bool downloaded;
    // Switches the endpoint to HTTPS and forbids plain HTTP, so the settings are usable but the
    // installer's http address is not.
    bool https_only = false;
    // Defaults to the next release's version; the version cases override it.
    std::string version = KELDRIN_FIXTURE_NEXT_VERSION;  // offered
  } refused[] = {
      // Signed by the real key and named as signed: only its own declaration gives it away.
      {"an older release offered as newer",
       "/" + old_name,
       {200, old_release},
       old_signature,
       "安装程序版本不符: 更新提供的版本为 9.9.9, "
       "安装程序声明的版本为 " KELDRIN_FIXTURE_OLD_VERSION,
       true,
       false,
       "9.9.9"},
      {"an older release under the offered version's name",
       "/keldrin_9.9.9_x64-setup.exe",
       {200, old_release},
       old_signature,
       "签名验证失败: 签名所属的文件是 " + old_name + ", 下载的文件是 keldrin_9.9.9_x64-setup.exe",
       false,
       false,
       "9.9.9"},
      {"the running version offered",
       "/setup-r.exe",
       {200, installer},
       signature,
       "更新版本无效: 提供的版本 1.0.2 不高于当前版本 1.0.2",
       false,
       false,
       "1.0.2"},

      // Still a program that would run and log: only the check stops it.
      {"a byte added to the installer",
       "/setup-a.exe",
       {200, installer + '\0'},
       signature,
       "签名验证失败: 文件与签名不符",
       true},
      {"a signature by another key",
       "/setup-b.exe",
       {200, installer},
       other_key,
       "签名验证失败: 签名来自另一把密钥",
       false},
      {"an installer that is not there",
       "/setup-c.exe",
       {404, "gone"},
       signature,
       "服务器应答 HTTP 404: ",
       true},
      {"not an installer",
       "/setup-d.zip",
       {200, installer},
       signature,
       "安装程序应为 .exe 或 .msi 文件: ",
       false},
      {"plain HTTP where only HTTPS is allowed",
       "/setup-e.exe",
       {200, installer},
       signature,
       "只允许 HTTPS 地址: ",
       false,
       true},
  };
  // Each case uses its own path, so the request count for that path belongs to that case alone.
  for (const auto& c : refused) {
    server_.answer(c.path, c.answer);
    UpdateSettings install_settings = settings();
    if (c.https_only) {
      install_settings.endpoint = "https://h.example/latest.json";
      install_settings.allow_http = false;
    }
    // The offer is built directly rather than by a check, so only the download and install steps
    // decide.
    const auto started = download_and_install(
        install_settings, UpdateOffer{c.version, {}, {}, "{}", server_.url(c.path), c.signature});
    ASSERT_FALSE(started) << c.why;
    EXPECT_TRUE(started.error().message().starts_with(c.error))
        << c.why << ": " << started.error().message();
    const auto requests = server_.requests();
    // A case that gets as far as downloading requests its path exactly once; the others never
    // reach the server.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), c.path), c.downloaded ? 1 : 0) << c.why;
    // Every downloaded file is removed after a refusal, so the temp folder matches the snapshot
    // again.
    EXPECT_EQ(downloads(), before) << c.why << ": the download is deleted";
  }

  // The next release as the maker publishes it: named as signed, declaring what is offered.
  const std::string name = test::fixture_release_name(KELDRIN_FIXTURE_NEXT_VERSION);
  server_.answer("/" + name, {200, test::fixture_release(KELDRIN_FIXTURE_NEXT_VERSION)});
  // The next release, named as its signature names it and declaring the offered version, passes
  // every check and is started.
  const auto started = download_and_install(
      settings(), UpdateOffer{KELDRIN_FIXTURE_NEXT_VERSION,
                              {},
                              {},
                              "{}",
                              server_.url("/" + name),
                              test::fixture_release_signature(KELDRIN_FIXTURE_NEXT_VERSION)});
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(started->exit_code, 0);
  // The installer runs from a temp-folder file with the download prefix, the same prefix
  // downloads() filters on.
  EXPECT_TRUE(started->installer_path.starts_with(*sys::temp_directory() + "keldrin-update-"))
      << started->installer_path;
  EXPECT_TRUE(started->installer_path.ends_with(".exe"));
  // The installer started from the verified file; none of the refused ones ever ran.
  EXPECT_EQ(test::wait_for_installs(log), std::vector<std::string>{started->installer_path});

  // The installer has exited once the file can be deleted.
  test::poll_until([&] { return ::DeleteFileW(sys::to_wide(started->installer_path).c_str()); },
                   30s, "the installer to exit and free its file");
  ::SetEnvironmentVariableW(L"KELDRIN_FIXTURE_INSTALL_LOG", nullptr);
}

}  // namespace
}  // namespace keldrin::update
