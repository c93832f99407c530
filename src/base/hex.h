// Lower-case hexadecimal text of bytes: random names and tokens.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace keldrin {

inline std::string encode_hex(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

}  // namespace keldrin
