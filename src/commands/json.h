// The JSON library of the command surface (Boost.JSON, header-only; compiled once in json.cpp),
// and the few helpers every reader of JSON text needs. Feature code never includes this: it
// works on the plain records of records.h.
#pragma once

#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "base/expected.h"

namespace keldrin {

namespace json = boost::json;

// Parses JSON text. A refusal is the parser's description followed by " at line L column C".
// The document's memory comes from `storage` (the default heap when none is given).
Expected<json::value, std::string> parse_json_text(std::string_view text,
                                                   json::storage_ptr storage = {});

// Storage for a document that is read once and dropped as a whole, such as a request: taken in
// large blocks and given back all at once, which makes a large request several times quicker to
// read than one allocation per text. Everything copied from such a document with its storage
// keeps all of it alive.
json::storage_ptr one_shot_storage();

// The text under `key`, or nothing when it is absent or not a text.
inline const json::string* string_field(const json::object& object, std::string_view key) {
  const json::value* v = object.if_contains(key);
  return v ? v->if_string() : nullptr;
}

}  // namespace keldrin
