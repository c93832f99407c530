// Base64 as RFC 4648 writes it: the standard alphabet, "=" padding, no line breaks.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace keldrin {

std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace keldrin
