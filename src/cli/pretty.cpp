/*
 * Indents JSON two spaces per level by recursing through objects and arrays. Scalars and empty
 * containers are written in their compact form, so empty ones appear as {} and [].
 */
#include "cli/pretty.h"

namespace keldrin {
namespace {

void write(std::string& out, const json::value& value, int depth) {
  // Members sit one level deeper than the bracket that closes them.
  const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
  const std::string closing(static_cast<std::size_t>(depth) * 2, ' ');
  if (const json::object* object = value.if_object(); object && !object->empty()) {
    out += "{\n";
    bool first = true;
    for (const auto& entry : *object) {
      if (!first) out += ",\n";
      first = false;
      // Keys go through serialize as JSON strings, so they come out quoted and escaped.
      out += indent + json::serialize(json::string(entry.key())) + ": ";
      write(out, entry.value(), depth + 1);
    }
    out += "\n" + closing + "}";
  } else if (const json::array* array = value.if_array(); array && !array->empty()) {
    out += "[\n";
    bool first = true;
    for (const json::value& item : *array) {
      if (!first) out += ",\n";
      first = false;
      out += indent;
      write(out, item, depth + 1);
    }
    out += "\n" + closing + "]";
  } else {
    out += json::serialize(value);
  }
}

}  // namespace

std::string pretty_json(const json::value& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

}  // namespace keldrin
