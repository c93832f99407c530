// The one size limit of a request from the page, whichever transport carries it.
#pragma once

#include <cstddef>

namespace keldrin::app {

// Large enough for the install monitor's heaviest call (a difference of two snapshots of
// 1,000,000 paths each, about 250 MiB of JSON); small enough that a runaway message cannot
// exhaust memory.
inline constexpr std::size_t kMaxRequestLength = std::size_t{512} << 20;

}  // namespace keldrin::app
