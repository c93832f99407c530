/*
 * Composes the decoder's refusal texts. describe_unexpected names the value found, using quoted
 * for strings and float_text for doubles, and invalid_type wraps it. invalid_length takes its
 * expected part from struct_expectation or a plain text, while unknown_variant and missing_field
 * show names in backticks.
 */
#include "commands/json_errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace keldrin::codec_detail {
namespace {

// Quotes text the way the messages show strings: escapes for quotes, backslashes and controls.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  // A whole value such as 7 becomes "7.0" through the check below.
  std::string text(buf, ec == std::errc() ? end : buf);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_unexpected(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return std::string("boolean `") + (v.get_bool() ? "true" : "false") + "`";
    case json::kind::int64:
      return "integer `" + std::to_string(v.get_int64()) + "`";
    case json::kind::uint64:
      return "integer `" + std::to_string(v.get_uint64()) + "`";
    case json::kind::double_:
      return "floating point `" + float_text(v.get_double()) + "`";
    case json::kind::string:
      return "string " + quoted(v.get_string());
    case json::kind::array:
      return "sequence";
    case json::kind::object:
      return "map";
  }
  // Returned only for a kind outside the listed cases.
  return "value";
}

std::string invalid_type(const json::value& v, std::string_view expected) {
  return "invalid type: " + describe_unexpected(v) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string struct_expectation(std::string_view name, std::size_t fields) {
  // Singular for one field, "struct X with 1 element"; otherwise, e.g., "struct X with 3
  // elements".
  return "struct " + std::string(name) + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

std::string unknown_variant(std::string_view found, const std::string_view* names,
                            std::size_t count) {
  std::string out = "unknown variant `";
  out.append(found);
  out.append("`, expected ");
  // With no names the text ends "expected nothing".
  if (count == 0) return out.append("nothing");
  // Three or more names get "one of " and comma separators; exactly two are joined by " or ", so
  // names a and b give "expected `a` or `b`".
  if (count > 2) out.append("one of ");
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.append(count == 2 ? " or " : ", ");
    out.append("`").append(names[i]).append("`");
  }
  return out;
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

}  // namespace keldrin::codec_detail
