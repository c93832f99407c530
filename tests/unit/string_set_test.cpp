// The compact set the install monitor's snapshots are made of.
#include "base/string_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldrin {
namespace {

std::vector<std::string> elements(const StringSet& set) {
  return {set.begin(), set.end()};
}

TEST(StringSet, KeepsEachTextOnceInInsertionOrder) {
  StringSet set;
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.contains(""));
  for (const char* text : {"b", "a", "", "b", "A", "a"}) set.insert(text);
  EXPECT_EQ(elements(set), (std::vector<std::string>{"b", "a", "", "A"}));
  EXPECT_EQ(set.size(), 4u);
  EXPECT_EQ(set.text_length(), 3u);
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("B"));  // exact comparison
  // Texts are bytes: an embedded NUL is part of the text.
  EXPECT_TRUE(set.insert(std::string_view("b\0c", 3)));
  EXPECT_TRUE(set.contains(std::string_view("b\0c", 3)));
  EXPECT_FALSE(set.contains(std::string_view("b\0d", 3)));
}

TEST(StringSet, LargeSetsSpanBlocksAndGrowTheIndex) {
  // Paths that share long prefixes, many blocks of them, and one text larger than any block.
  StringSet set;
  std::vector<std::string> texts;
  for (int i = 0; i < 50'000; ++i) {
    texts.push_back("\\\\?\\C:\\Program Files\\Vendor\\Product\\lib\\" + std::to_string(i));
  }
  texts.push_back(std::string(3 * 1024 * 1024, 'x'));
  for (const std::string& text : texts) ASSERT_TRUE(set.insert(text));
  for (const std::string& text : texts) ASSERT_FALSE(set.insert(text));
  EXPECT_EQ(set.size(), texts.size());
  EXPECT_EQ(elements(set), texts);
  EXPECT_FALSE(set.contains("\\\\?\\C:\\Program Files\\Vendor\\Product\\lib\\50000"));
}

TEST(StringSet, CopiesAreEqualMovesLeaveAnEmptySet) {
  StringSet a{"x", "y", "z"};
  StringSet b{"z", "x", "y"};
  EXPECT_EQ(a, b);  // order does not matter
  EXPECT_NE(a, (StringSet{"x", "y"}));
  EXPECT_NE(a, (StringSet{"x", "y", "w"}));

  StringSet copy = a;
  copy.insert("w");
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(elements(copy), (std::vector<std::string>{"x", "y", "z", "w"}));

  StringSet moved = std::move(copy);
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): its state is defined
  EXPECT_FALSE(copy.contains("x"));
  EXPECT_TRUE(copy.insert("x"));
  EXPECT_EQ(elements(copy), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace keldrin
