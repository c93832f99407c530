// Semantic versions: what is a version, and which of two is newer.
#include "update/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldrin::update {
namespace {

SemVer version(const char* text) {
  auto v = parse_semver(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : SemVer{};
}

TEST(SemVer, ReadsTheParts) {
  const SemVer v = version("18446744073709551615.0.10-0A.is.legal-.7+build.007.x-y");
  EXPECT_EQ(v.major, 18446744073709551615u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.patch, 10u);
  EXPECT_EQ(v.pre_release, (std::vector<std::string>{"0A", "is", "legal-", "7"}));
  EXPECT_EQ(v.build, "build.007.x-y");  // leading zeros are allowed in build metadata
  EXPECT_TRUE(parse_semver("1.0.2"));
  EXPECT_TRUE(parse_semver("0.0.0-0"));
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  for (const char* text : {
           "",
           "1",
           "1.0",
           "1.0.0.0",
           "1..0",
           ".1.0.0",
           "01.0.0",
           "1.00.0",
           "1.0.01",  // leading zeros in numbers
           "v1.0.0",
           " 1.0.0",
           "1.0.0 ",
           "1.0.0\n",  // prefixes and blanks
           "1.0.0-",
           "1.0.0-a..b",
           "1.0.0-a.",
           "1.0.0-01",
           "1.0.0-rc.007",  // bad pre-release
           "1.0.0+",
           "1.0.0+a..b",
           "1.0.0+a_b",
           "1.0.0-a+b+c",  // bad build metadata
           "1.0.0-a_b",
           "1.0.0-\xC3\xA9",
           "-1.0.0",
           "1.-0.0",
           "1.0.x",
           "1.0.0x",
           "18446744073709551616.0.0",  // beyond 64 bits
       }) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

TEST(SemVer, PrecedenceFollowsTheStandard) {
  // Each is below every one after it (the standard's own example, around the running version).
  const char* ascending[] = {
      "0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.2-rc.1",   "1.0.2",         "1.0.3-0",
      "1.0.3-9",    "1.0.3-10",     "1.0.3-a",       "1.0.3",
      "1.0.10",     "1.2.0",        "1.10.0",        "2.0.0",
      "10.0.0",
  };
  const std::size_t count = std::size(ascending);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < count; ++j) {
      const auto expected = i <=> j;
      EXPECT_EQ(compare_precedence(version(ascending[i]), version(ascending[j])), expected)
          << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, BuildMetadataAndLongNumbersInPrecedence) {
  const struct {
    const char* a;
    const char* b;
    std::strong_ordering order;
  } cases[] = {
      {"1.0.2+build.5", "1.0.2", std::strong_ordering::equal},
      {"1.0.2+b", "1.0.2+a", std::strong_ordering::equal},
      {"1.0.3-rc.1+z", "1.0.3-rc.1+a", std::strong_ordering::equal},
      // Numeric identifiers longer than any integer still compare as numbers.
      {"1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000",
       std::strong_ordering::less},
      {"1.0.0-99999999999999999999999", "1.0.0-a", std::strong_ordering::less},
      {"1.0.0-B", "1.0.0-a", std::strong_ordering::less},  // ASCII order
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_precedence(version(c.a), version(c.b)), c.order) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace keldrin::update
