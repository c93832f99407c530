// Base64 with the standard alphabet and padding, as minisign writes it (through libsodium).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keldrin::update {

// Nothing unless the whole text is canonical Base64: no blanks, padding present, no stray bits.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace keldrin::update
