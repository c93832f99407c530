// The registry enumeration's index loop.
#include "system/enumeration.h"

#include <gtest/gtest.h>

#include <vector>

namespace keldrin::sys {
namespace {

constexpr long kKeyDeleted = 1018;  // ERROR_KEY_DELETED
constexpr long kAccessDenied = 5;   // ERROR_ACCESS_DENIED

TEST(Enumeration, SkipsOnlyWhatSkippingHelpsAndStopsOnTheRest) {
  const struct {
    const char* why;
    std::vector<long> statuses;  // per index; past the end: no more items
    long result;
    std::uint32_t calls;
  } cases[] = {
      {"all items", {0, 0, 0}, kStatusSuccess, 4},
      {"a name too long is skipped", {0, kStatusMoreData, 0}, kStatusSuccess, 4},
      // A key deleted while it is enumerated fails at every index: stop at once, not after
      // millions of calls.
      {"the key deleted meanwhile", {0, kKeyDeleted, kKeyDeleted}, kKeyDeleted, 2},
      {"access lost", {kAccessDenied}, kAccessDenied, 1},
      {"empty", {}, kStatusSuccess, 1},
  };
  for (const auto& c : cases) {
    std::uint32_t calls = 0;
    const long result = for_each_index([&](std::uint32_t index) {
      ++calls;
      return index < c.statuses.size() ? c.statuses[index] : kStatusNoMoreItems;
    });
    EXPECT_EQ(result, c.result) << c.why;
    EXPECT_EQ(calls, c.calls) << c.why;
  }
}

TEST(Enumeration, KeepsSkippingLongNamesOnlyUpToItsBound) {
  std::uint32_t calls = 0;
  EXPECT_EQ(for_each_index([&](std::uint32_t) {
              ++calls;
              return kStatusMoreData;
            }),
            kStatusSuccess);
  EXPECT_EQ(calls, kMaxEnumerationIndex);
}

}  // namespace
}  // namespace keldrin::sys
