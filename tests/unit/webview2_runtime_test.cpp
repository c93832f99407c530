// Finding the WebView2 runtime's DLL from the registry's EBWebView values.
#include "app/webview2_runtime.h"

#include <gtest/gtest.h>

#include <set>

namespace keldrin::app {
namespace {

// Machine-wide and per-user base folders. The paths built from them are only compared as strings
// against each case's set of files.
constexpr const char* kMachine = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
constexpr const char* kUser = "C:\\Users\\lin\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";

std::string folder(const char* base, const char* version) {
  return std::string(base) + "\\" + version;
}
// Appends the fixed relative path of the x64 DLL under a version folder.
std::string dll(const char* base, const char* version) {
  return folder(base, version) + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// Per the cases, the machine value is tried before the user value, and the first folder whose DLL
// exists and whose folder-name version meets the minimum wins. Trailing backslashes are ignored, a
// relative folder, an empty value or a drive root is refused, and a UNC folder is accepted.
TEST(WebView2Runtime, PicksTheFirstUsableFolder) {
  const std::optional<std::string> none;
  const struct {
    const char* name;
    std::optional<std::string> machine;
    std::optional<std::string> user;
    std::set<std::string> files;
    std::optional<std::string> found;
  } cases[] = {
      {"machine",
       folder(kMachine, "130.0.2849.80"),
       none,
       {dll(kMachine, "130.0.2849.80")},
       dll(kMachine, "130.0.2849.80")},
      {"trailing backslashes",
       folder(kMachine, "130.0.2849.80") + "\\\\",
       none,
       {dll(kMachine, "130.0.2849.80")},
       dll(kMachine, "130.0.2849.80")},
      {"only the user's",
       none,
       folder(kUser, "120.0.1.2"),
       {dll(kUser, "120.0.1.2")},
       dll(kUser, "120.0.1.2")},
      {"machine preferred",
       folder(kMachine, "120.0.1.2"),
       folder(kUser, "130.0.1.2"),
       {dll(kMachine, "120.0.1.2"), dll(kUser, "130.0.1.2")},
       dll(kMachine, "120.0.1.2")},
      {"machine DLL missing",
       folder(kMachine, "130.0.1.2"),
       folder(kUser, "130.0.1.2"),
       {dll(kUser, "130.0.1.2")},
       dll(kUser, "130.0.1.2")},
      {"machine too old",
       folder(kMachine, "85.0.564.70"),
       folder(kUser, "130.0.1.2"),
       {dll(kMachine, "85.0.564.70"), dll(kUser, "130.0.1.2")},
       dll(kUser, "130.0.1.2")},
      {"oldest usable",
       folder(kMachine, "86.0.616.0"),
       none,
       {dll(kMachine, "86.0.616.0")},
       dll(kMachine, "86.0.616.0")},
      {"just below the oldest",
       folder(kMachine, "86.0.615.99"),
       none,
       {dll(kMachine, "86.0.615.99")},
       none},
      {"DLL missing everywhere",
       folder(kMachine, "130.0.1.2"),
       folder(kUser, "130.0.1.2"),
       {},
       none},
      {"no values", none, none, {dll(kMachine, "130.0.1.2")}, none},
      {"empty value", std::string(), none, {}, none},
      {"relative folder",
       std::string("130.0.1.2"),
       none,
       {"130.0.1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
       none},
      {"drive root", std::string("C:\\"), none, {}, none},
      {"UNC folder",
       std::string("\\\\server\\share\\130.0.1.2"),
       none,
       {"\\\\server\\share\\130.0.1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
       "\\\\server\\share\\130.0.1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
  };
  for (const auto& c : cases) {
    // Existence is answered from the case's set of paths, so the result depends only on the given
    // strings.
    const auto exists = [&](const std::string& path) { return c.files.contains(path); };
    EXPECT_EQ(find_runtime_dll(c.machine, c.user, exists), c.found) << c.name;
  }
}

// A version must be exactly four dot-separated runs of decimal digits, each fitting in 32 bits.
// Leading zeros are allowed; signs, spaces, empty parts and extra parts are refused.
TEST(WebView2Runtime, VersionsAreFourDecimalNumbers) {
  const struct {
    const char* text;
    std::optional<RuntimeVersion> version;
  } cases[] = {
      {"130.0.2849.80", RuntimeVersion{130, 0, 2849, 80}},
      {"086.000.0616.0", RuntimeVersion{86, 0, 616, 0}},
      {"4294967295.0.0.0", RuntimeVersion{4294967295u, 0, 0, 0}},
      {"4294967296.0.0.0", std::nullopt},  // beyond 32 bits
      {"130.0.2849", std::nullopt},
      {"130.0.2849.80.1", std::nullopt},
      {"130..2849.80", std::nullopt},
      {"130.0.2849.80.", std::nullopt},
      {".130.0.2849.80", std::nullopt},
      {"130.a.2849.80", std::nullopt},
      {"+130.0.2849.80", std::nullopt},
      {"-1.0.0.0", std::nullopt},
      {" 130.0.2849.80", std::nullopt},
      {"130.0.2849.80 ", std::nullopt},
      {"Application", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_runtime_version(c.text), c.version) << c.text;
}

TEST(WebView2Runtime, VersionsCompareByNumberNotText) {
  EXPECT_LT(*parse_runtime_version("86.0.616.0"), *parse_runtime_version("100.0.0.0"));
  EXPECT_LT(*parse_runtime_version("86.0.99.0"), kMinimumRuntimeVersion);
  EXPECT_GT(*parse_runtime_version("86.0.1000.0"), kMinimumRuntimeVersion);
}

}  // namespace
}  // namespace keldrin::app
