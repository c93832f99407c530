// The JSON library used by the command surface (header-only; compiled once in json.cpp).
#pragma once

#include <boost/json.hpp>

namespace keldrin {
namespace json = boost::json;
}  // namespace keldrin
