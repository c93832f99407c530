// The update manifest: its shape, and whether it offers an update to the running version.
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace keldrin::update {
namespace {

const std::string kManifest = R"({
  "version": "1.0.3",
  "notes": "修复若干问题\n新增功能",
  "pub_date": "2025-06-01T12:00:00Z",
  "platforms": {
    "linux-x86_64": {"url": "https://h.example/k.AppImage", "signature": "b3RoZXI="},
    "windows-x86_64": {"url": "https://h.example/k_1.0.3_x64-setup.exe", "signature": "c2ln"}
  }
})";

// Builds the smallest manifest the tests need: a version plus one windows-x86_64 entry, with no
// notes and no pub_date. The version is pasted in without JSON escaping, so callers pass only
// plain version text.
std::string with_version(std::string_view version) {
  return R"({"version":")" + std::string(version) +
         R"(","platforms":{"windows-x86_64":{"url":"https://h.example/k.exe","signature":"c2ln"}}})";
}

TEST(Manifest, ReadsTheEntryOfThisTarget) {
  const auto offer = parse_manifest(kManifest);
  // The parser's error text is printed only when parsing fails, so a refused manifest shows its
  // reason.
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->version, "1.0.3");
  EXPECT_EQ(offer->notes, "修复若干问题\n新增功能");
  EXPECT_EQ(offer->pub_date, "2025-06-01T12:00:00Z");
  // The url and signature must come from the windows-x86_64 entry, not from the linux-x86_64 entry
  // listed before it. This shows the parser looks the entry up by key.
  EXPECT_EQ(offer->url, "https://h.example/k_1.0.3_x64-setup.exe");
  EXPECT_EQ(offer->signature, "c2ln");
  // raw_json must equal the input text byte for byte, not a re-serialized form of it.
  EXPECT_EQ(offer->raw_json, kManifest);

  // A field that is left out and a field set to JSON null must both give empty optionals for notes
  // and pub_date, not errors.
  for (const std::string& text :
       {with_version("1.0.3"),
        std::string(
            R"({"version":"1.0.3","notes":null,"pub_date":null,"platforms":{"windows-x86_64":)"
            R"({"url":"https://h.example/k.exe","signature":"c2ln"}}})")}) {
    const auto bare = parse_manifest(text);
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_FALSE(bare->notes) << text;
    EXPECT_FALSE(bare->pub_date) << text;
  }
}

TEST(Manifest, RefusesAnyOtherShape) {
  const std::string entry =
      R"("windows-x86_64":{"url":"https://h.example/k.exe","signature":"c2ln"})";
  // Each case pairs a text that must be refused with the start of the expected error. Invalid JSON
  // errors end in a detail from the JSON parser, which is why only the start is compared.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "更新清单不是有效的 JSON: "},
      {R"({"version":"1.0.3",)", "更新清单不是有效的 JSON: "},
      {"<html>503</html>", "更新清单不是有效的 JSON: "},
      {R"(["1.0.3"])", "更新清单应为 JSON 对象"},
      {R"({"platforms":{)" + entry + "}}", "更新清单缺少字段 version"},
      {R"({"version":103,"platforms":{)" + entry + "}}", "更新清单的字段 version 应为文本"},
      {with_version("1.0"), "更新清单的版本号不是语义化版本: 1.0"},
      {with_version("v1.0.3"), "更新清单的版本号不是语义化版本: v1.0.3"},
      {R"({"version":"1.0.3","notes":["a"],"platforms":{)" + entry + "}}",
       "更新清单的字段 notes 应为文本"},
      {R"({"version":"1.0.3","pub_date":20250601,"platforms":{)" + entry + "}}",
       "更新清单的字段 pub_date 应为文本"},
      {R"({"version":"1.0.3","pub_date":"2025-06-01","platforms":{)" + entry + "}}",
       "更新清单的发布时间不是 RFC 3339 日期时间: 2025-06-01"},
      {R"({"version":"1.0.3"})", "更新清单缺少字段 platforms"},
      {R"({"version":"1.0.3","platforms":[]})", "更新清单的字段 platforms 应为对象"},
      {R"({"version":"1.0.3","platforms":{"windows-aarch64":{"url":"u","signature":"s"}}})",
       "更新清单没有 windows-x86_64 平台的条目"},
      {R"({"version":"1.0.3","platforms":{"Windows-x86_64":{"url":"u","signature":"s"}}})",
       "更新清单没有 windows-x86_64 平台的条目"},
      {R"({"version":"1.0.3","platforms":{"windows-x86_64":"https://h.example/k.exe"}})",
       "更新清单的字段 platforms.windows-x86_64 应为对象"},
      {R"({"version":"1.0.3","platforms":{"windows-x86_64":{"signature":"s"}}})",
       "更新清单缺少字段 platforms.windows-x86_64.url"},
      {R"({"version":"1.0.3","platforms":{"windows-x86_64":{"url":"u","signature":null}}})",
       "更新清单的字段 platforms.windows-x86_64.signature 应为文本"},
  };
  // Beyond shape errors, the cases show that the platform key is matched case-sensitively, that a
  // date without a time is refused, and that a version without a patch number or with a leading v
  // is refused.
  for (const auto& c : cases) {
    const auto offer = parse_manifest(c.text);
    ASSERT_FALSE(offer) << c.text;
    EXPECT_TRUE(offer.error().starts_with(c.error)) << offer.error();
  }
}

TEST(Manifest, OffersOnlyAVersionAboveTheRunningOne) {
  // The result is dereferenced without a check, so "1.0.2" is taken to parse.
  const SemVer running = *parse_semver("1.0.2");
  const struct {
    const char* version;
    bool offered;
  } cases[] = {
      {"1.0.2", false},      {"1.0.1", false},         {"0.9.0", false},
      {"1.0.2-rc.1", false}, {"1.0.2+build.7", false},  // same precedence as the running one
      {"1.0.3", true},       {"1.0.3-rc.1", true},     {"1.0.10", true},
      {"1.1.0", true},       {"2.0.0", true},
  };
  // Traced against 1.0.2: 1.0.2-rc.1 ranks below it and 1.0.2+build.7 ranks equal, because build
  // metadata is ignored, so neither is offered. 1.0.3-rc.1 ranks above it and is offered. 1.0.10
  // is offered because 10 > 2 as numbers.
  for (const auto& c : cases) {
    const auto offer = offered_update(with_version(c.version), running);
    ASSERT_TRUE(offer) << offer.error();
    // The outer result is the error channel; the inner optional is empty when the manifest offers
    // nothing newer.
    EXPECT_EQ(offer->has_value(), c.offered) << c.version;
    if (*offer) {
      EXPECT_EQ((*offer)->version, c.version);
    }
  }
  // A manifest that is not valid must fail outright rather than count as no update.
  EXPECT_FALSE(offered_update("{}", running));
}

TEST(Manifest, PublicationDateInRfc3339Form) {
  // The accepted forms include a lowercase t or z, a space in place of T, fractional seconds, a
  // numeric offset, a leap second of 60, and February 29 in a century year that is divisible by
  // 400.
  for (const char* valid : {"2025-06-01T12:00:00Z", "2025-06-01t12:00:00.123456+08:00",
                            "2024-02-29 23:59:60-05:30", "2000-02-29T00:00:00z"}) {
    EXPECT_TRUE(is_rfc3339_date_time(valid)) << valid;
  }
  // The rejected forms include a missing time or offset, a time without seconds, month 13 or 0,
  // day 31 of a 30-day month, February 29 in a year that is not a leap year, hour 24, minute 60,
  // second 61, an empty fraction, an offset without a colon, offset hour 24, a trailing space,
  // wrong separators and a two-digit year.
  for (const char* invalid : {
           "",
           "2025-06-01",
           "2025-06-01T12:00:00",
           "2025-06-01T12:00Z",
           "2025-13-01T00:00:00Z",
           "2025-00-01T00:00:00Z",
           "2025-04-31T00:00:00Z",
           "2023-02-29T00:00:00Z",
           "1900-02-29T00:00:00Z",  // not leap years
           "2025-06-01T24:00:00Z",
           "2025-06-01T12:60:00Z",
           "2025-06-01T12:00:61Z",
           "2025-06-01T12:00:00.Z",
           "2025-06-01T12:00:00+0800",
           "2025-06-01T12:00:00+24:00",
           "2025-06-01T12:00:00Z ",
           "2025-06-01X12:00:00Z",
           "2025/06/01T12:00:00Z",
           "25-06-01T12:00:00Z",
       }) {
    EXPECT_FALSE(is_rfc3339_date_time(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace keldrin::update
