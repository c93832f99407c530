// The index loop of the registry's enumeration calls (pure logic, tested natively).
#pragma once

#include <cstdint>

namespace keldrin::sys {

// The Win32 status codes the loop tells apart; their values are fixed by the Windows ABI.
inline constexpr long kStatusSuccess = 0;        // ERROR_SUCCESS
inline constexpr long kStatusMoreData = 234;     // ERROR_MORE_DATA: this item's name is too long
inline constexpr long kStatusNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS

// Bounds the walk of a key that keeps answering with names too long to read.
inline constexpr std::uint32_t kMaxEnumerationIndex = 1u << 24;

// Calls `at(index)` for indexes from 0; `at` returns the enumeration call's status and handles
// the item when there is one. An item whose name is too long is skipped. The end of the list
// ends the walk with kStatusSuccess; any other status ends it with that status, because it will
// not get better at the next index (a key deleted meanwhile fails at every index).
template <class At>
long for_each_index(At&& at) {
  for (std::uint32_t index = 0; index < kMaxEnumerationIndex; ++index) {
    const long status = at(index);
    if (status == kStatusSuccess || status == kStatusMoreData) continue;
    return status == kStatusNoMoreItems ? kStatusSuccess : status;
  }
  return kStatusSuccess;
}

}  // namespace keldrin::sys
