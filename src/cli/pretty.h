// Indented JSON for people reading a result in a terminal.
#pragma once

#include <string>

#include "commands/json.h"

namespace keldrin {

std::string pretty_json(const json::value& value);

}  // namespace keldrin
