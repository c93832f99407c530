// The texts of the decoder's refusals, in the wording callers already know from other tools of
// this kind: "missing field `x`", "invalid type: string \"no\", expected a boolean",
// "unknown variant ...", "invalid length 2, expected struct X with 3 elements".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commands/json.h"

namespace keldrin::codec_detail {

// How the refusal messages describe the value that was found.
std::string describe_unexpected(const json::value& v);
std::string invalid_type(const json::value& v, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string struct_expectation(std::string_view name, std::size_t fields);
std::string unknown_variant(std::string_view found, const std::string_view* names,
                            std::size_t count);
std::string missing_field(std::string_view key);

}  // namespace keldrin::codec_detail
