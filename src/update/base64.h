// Base64 as minisign writes it, read strictly (through libsodium). Writing Base64 is
// base/base64.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace keldrin::update {

// Nothing unless the whole text is canonical Base64: no blanks, padding present, no stray bits.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace keldrin::update
