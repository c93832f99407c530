// Which names a leftover scan matches, and how leftover items and their removal are written.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "leftovers/items.h"
#include "leftovers/keywords.h"

namespace keldrin {
namespace {

using Keywords = std::vector<std::string>;

TEST(LeftoverKeywords, FromProgramNames) {
  const struct {
    const char* name;
    Keywords keywords;
  } cases[] = {
      {"Zip-Tool 19.00 (x64)", {"ziptool"}},  // versions and platforms say nothing of it
      {"Lumen Notes version 2.3.1", {"lumen"}},
      {"Harbor Mail Setup Inc.", {"harbor", "mail"}},
      {"Notes 2", {"notes"}},  // generic words only: all there is to go by
      {"青松 安装 工具", {"青松"}},
      {"XY", {"xy"}},                  // no piece of 3 bytes: the whole name
      {"Ab cd", {"ab cd"}},            // the fallback keeps white space...
      {"C++ / C#", {"c++ / c#"}},      // ...and punctuation
      {"青松", {"青松"}},              // 6 bytes: one keyword
      {"青 松 XY", {"青", "松"}},      // one CJK character is 3 bytes
      {" \t\u3000 ", {" \t\u3000 "}},  // white space only: the name itself
      {"", {}},                        // never the empty keyword
      {"Éditeur  PDF\u00A0Pro", {"éditeur", "pdf"}},
      {"ΟΔΟΣ Ⅻ² Lyra lyra", {"οδος", "ⅻ²", "lyra", "lyra"}},  // Ⅻ (Nl), ² (No); duplicates stay
      {"İstanbul", {"i\u0307stanbul"}},                       // full lower-casing
  };
  for (const auto& c : cases) EXPECT_EQ(search_keywords(c.name), c.keywords) << c.name;
}

TEST(LeftoverKeywords, MarksAreDroppedBeforeTheLengthCount) {
  // U+0301 is neither Alphabetic nor numeric: "ab" remains, 2 bytes, so the whole name is used.
  EXPECT_EQ(search_keywords("a\u0301b"), Keywords{"a\u0301b"});
  // U+0345 (a combining iota) is Alphabetic and kept.
  EXPECT_EQ(search_keywords("a\u0345b"), Keywords{"a\u0345b"});
}

TEST(LeftoverMatcher, MatchRule) {
  const struct {
    const char* program;
    const char* candidate;
    bool match;
  } cases[] = {
      {"Zip-Tool 19.00 (x64)", "ZipTool Data", true},
      {"Zip-Tool 19.00 (x64)", "Zip-Tool", false},      // candidates are not filtered
      {"Zip-Tool 19.00 (x64)", "Driver (X64)", false},  // no keyword of its own
      {"Zip-Tool 19.00 (x64)", "v1900", false},
      {"XY", "XYZ Corp", true},
      {"Harbor Mail 2026", "HARBOR", true},
      {"Harbor Mail 2026", "Harbor Runtime", false},  // a protected term in the candidate
      {"Harbor Mail 2026", "Mail.NET Helper", false},
      {"Microsoft Example Tool", "Example", false},  // ...or in the program's name
      {"Example .NET Tool", "Example", false},
      {"ExampleApp", "ExampleApp Runtime", false},
      {"Lumen Notes", "lumen", true},
      {"Lumen Notes", "Lume", false},
      {"青松输入法", "青松输入法", true},
      {"青松输入法", "青松", false},
      {"", "anything", false},            // no keyword, no match
      {"   ", "a   b", true},             // white space only: the name itself is the keyword
      {"Straße Tool", "STRASSE", false},  // lower-casing, not case folding
      {"ΟΔΟΣ", "ΟΔΟΣ data", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeftoverMatcher(c.program).matches(c.candidate), c.match)
        << c.program << " / " << c.candidate;
  }
  EXPECT_TRUE(LeftoverMatcher("").matches_nothing());
  EXPECT_TRUE(LeftoverMatcher("Windows Helper").matches_nothing());
  EXPECT_FALSE(LeftoverMatcher("XY").matches_nothing());
}

// How sure a match is: named after the program, a keyword as a word of its own, or only part
// of a word.
TEST(LeftoverMatcher, Confidence) {
  const struct {
    const char* program;
    const char* candidate;
    Confidence confidence;
  } cases[] = {
      {"Orbit Sync", "Orbit Sync", Confidence::kHigh},
      {"Orbit Sync", "OrbitSync", Confidence::kHigh},
      {"Orbit Sync 3.1", "Orbit Sync 2.0", Confidence::kHigh},  // versions are no part of a name
      {"Orbit Sync", "Orbit", Confidence::kHigh},               // its keywords, nothing else
      {"Orbit Sync", "Orbit Cache", Confidence::kMedium},
      {"Harbor Mail", "HarborMailSync", Confidence::kMedium},  // words split at case changes
      {"Zip-Tool 19.00 (x64)", "ZipTool Data", Confidence::kMedium},
      {"Orbit Sync", "OrbitronData", Confidence::kLow},  // a part of a longer word
      {"青松输入法", "青松输入法", Confidence::kHigh},
      {"青松输入法", "青松输入法配置", Confidence::kLow},
  };
  for (const auto& c : cases) {
    const auto found = LeftoverMatcher(c.program).match(c.candidate);
    ASSERT_TRUE(found) << c.program << " / " << c.candidate;
    EXPECT_EQ(found->confidence, c.confidence) << c.program << " / " << c.candidate;
  }
  EXPECT_FALSE(LeftoverMatcher("Orbit Sync").matches("HarborMailSync"));  // "sync" says nothing
  EXPECT_EQ(candidate_words("HarborMail-Sync2026 x"),
            (std::vector<std::string>{"harbor", "mail", "sync", "2026", "x"}));
}

// What another installed program has an equal claim to is never this program's leftover.
TEST(LeftoverMatcher, WhatAnotherProgramClaims) {
  const struct {
    const char* program;
    const char* other;
    const char* candidate;
    bool claimed;
  } cases[] = {
      {"Harbor Mail", "Harbor Calendar", "Harbor", true},  // the vendor's, shared by both
      {"Harbor Mail", "Harbor Calendar", "HarborMailCache", false},
      {"Harbor Mail", "Harbor Calendar", "Harbor Mail", false},  // named exactly after it
      {"Notes", "Simple Sticky Notes", "Simple Sticky Notes", true},
      {"Orbit Sync", "Orbit Sync", "Orbit Cache", true},  // another copy, still installed
      {"Orbit Sync", "Harbor Mail", "Orbit Cache", false},
  };
  for (const auto& c : cases) {
    const auto ours = LeftoverMatcher(c.program).match(c.candidate);
    ASSERT_TRUE(ours) << c.program << " / " << c.candidate;
    OtherPrograms others;
    others.add(c.other);
    EXPECT_EQ(others.claim(c.candidate, *ours), c.claimed)
        << c.program << " / " << c.other << " / " << c.candidate;
  }
}

TEST(LeftoverItems, FilledAsTheScanReportsThem) {
  const LeftoverItem at_limit = file_item("C:\\Data\\App", "App", kLowRiskLimitBytes);
  EXPECT_EQ(at_limit.category, LeftoverCategory::kFile);
  EXPECT_EQ(at_limit.risk, "low");
  EXPECT_EQ(at_limit.description, "残留文件: App");
  EXPECT_EQ(file_item("p", "n", kLowRiskLimitBytes + 1).risk, "medium");
  EXPECT_EQ(file_item("p", "n", std::nullopt).risk, "low");
  EXPECT_EQ(file_item("p", "n", 0).size_bytes, 0u);

  EXPECT_EQ(registry_item("HKCU", "SOFTWARE", "Vendor"),
            (make_leftover_item(LeftoverCategory::kRegistry, "HKCU\\SOFTWARE\\Vendor", std::nullopt,
                                "残留注册表项: Vendor", "medium")));
  EXPECT_EQ(service_item("VendorSvc"),
            (make_leftover_item(LeftoverCategory::kService,
                                "SYSTEM\\CurrentControlSet\\Services\\VendorSvc", std::nullopt,
                                "残留服务: VendorSvc", "high")));
  EXPECT_EQ(scheduled_task_item("\\Vendor\\Updater"),
            (make_leftover_item(LeftoverCategory::kScheduledTask, "\\Vendor\\Updater", std::nullopt,
                                "残留计划任务: \\Vendor\\Updater", "high")));
  EXPECT_EQ(
      orphan_item("HKLM", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "Gone_is1"),
      (make_leftover_item(LeftoverCategory::kRegistry,
                          "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Gone_is1",
                          std::nullopt, "孤立注册表项 (安装目录已不存在): Gone_is1", "medium")));

  const LeftoverScanResult result =
      scan_result("App", {file_item("a", "a", 5), registry_item("HKLM", "SOFTWARE", "App"),
                          file_item("b", "b", std::nullopt), file_item("c", "c", 7)});
  EXPECT_EQ(result.software_name, "App");
  EXPECT_EQ(result.total_size, 12u);
  EXPECT_EQ(scan_result("App", {}).total_size, 0u);
}

TEST(LeftoverRemoval, RegistryItemPaths) {
  const struct {
    const char* path;
    bool parsed;
    bool machine = false;
    const char* key = "";
    const char* reg_name = "";
  } cases[] = {
      {"HKLM\\SOFTWARE\\Vendor", true, true, "SOFTWARE\\Vendor",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"},
      {"HKCU\\SOFTWARE\\Vendor", true, false, "SOFTWARE\\Vendor", "HKCU\\SOFTWARE\\Vendor"},
      {"HKCU\\", true, false, "", "HKCU\\"},  // names the hive: the guard refuses it
      {"hklm\\SOFTWARE\\Vendor", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", false},
      {"HKLM", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_registry_item_path(c.path);
    ASSERT_EQ(parsed.has_value(), c.parsed) << c.path;
    if (!parsed) continue;
    EXPECT_EQ(parsed->local_machine, c.machine) << c.path;
    EXPECT_EQ(parsed->key, c.key) << c.path;
    EXPECT_EQ(reg_key_name(c.path, *parsed), c.reg_name) << c.path;
  }
  EXPECT_EQ(service_name_of("SYSTEM\\CurrentControlSet\\Services\\VendorSvc"), "VendorSvc");
  EXPECT_EQ(service_name_of("Other\\Place\\VendorSvc"), "VendorSvc");
  EXPECT_EQ(service_name_of("SYSTEM\\CurrentControlSet\\Services\\"), "");
  EXPECT_EQ(service_name_of("VendorSvc"), std::nullopt);
}

TEST(LeftoverRemoval, FailureMessages) {
  EXPECT_EQ(removal_failure(LeftoverCategory::kFile, "C:\\x", "why"), "删除文件失败 C:\\x: why");
  EXPECT_EQ(removal_failure(LeftoverCategory::kRegistry, "HKCU\\k", "why"),
            "删除注册表失败 HKCU\\k: why");
  EXPECT_EQ(removal_failure(LeftoverCategory::kService, "S\\s", "why"), "删除服务失败 S\\s: why");
  EXPECT_EQ(removal_failure(LeftoverCategory::kScheduledTask, "\\t", "why"),
            "删除计划任务失败 \\t: why");
}

TEST(LeftoverRemoval, BackupNamesCarryAVersion4Uuid) {
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_v4_text(zeros), "00000000-0000-4000-8000-000000000000");
  const std::array<std::uint8_t, 16> counting = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(uuid_v4_text(counting), "00112233-4455-4677-8899-aabbccddeeff");
  EXPECT_EQ(backup_file_path("C:\\Temp\\", zeros),
            "C:\\Temp\\\\keldrin_backup_00000000-0000-4000-8000-000000000000.reg");
}

}  // namespace
}  // namespace keldrin
