/*
 * Builds the decoder's refusal texts and decodes three scalar kinds: strings, booleans and
 * unsigned 64-bit integers. quoted and float_text only serve describe_unexpected, which
 * invalid_type puts after "invalid type: "; struct_expectation supplies the expected part of an
 * invalid_length text. Each scalar decoder writes its output only on success and otherwise returns
 * a refusal. parse_json_text here builds the document on the default heap.
 */
#include "commands/json_codec.h"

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
  // Fixed notation: a whole number such as 3 comes out as "3" and the next line makes it "3.0",
  // while 2.5 stays as is.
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
  // Reached only for a kind outside the listed cases; it keeps every path returning a text.
  return "value";
}

std::string invalid_type(const json::value& v, std::string_view expected) {
  return "invalid type: " + describe_unexpected(v) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string struct_expectation(std::string_view name, std::size_t fields) {
  return "struct " + std::string(name) + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

std::string unknown_variant(std::string_view found, const std::string_view* names,
                            std::size_t count) {
  std::string out = "unknown variant `" + std::string(found) + "`, expected ";
  // Traced: no names gives "expected nothing", one gives "`a`", two give "`a` or `b`", three or
  // more give "one of `a`, `b`, `c`".
  if (count == 0) return out + "nothing";
  if (count == 1) return out + "`" + std::string(names[0]) + "`";
  if (count == 2) return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

DecodeResult decode_string(const json::value& v, std::string& out) {
  const json::string* text = v.if_string();
  if (!text) return unexpected(invalid_type(v, "a string"));
  // Assigns by pointer and length, so embedded NUL characters are kept.
  out.assign(text->data(), text->size());
  return {};
}

DecodeResult decode_bool(const json::value& v, bool& out) {
  const bool* flag = v.if_bool();
  if (!flag) return unexpected(invalid_type(v, "a boolean"));
  out = *flag;
  return {};
}

DecodeResult decode_u64(const json::value& v, std::uint64_t& out) {
  // Boost.JSON's parser stores a non-negative integer as int64 when it fits, so small counts
  // arrive as int64 and only larger ones as uint64.
  if (const std::uint64_t* u = v.if_uint64()) {
    out = *u;
    return {};
  }
  if (const std::int64_t* i = v.if_int64()) {
    // A negative integer is a wrong value, not a wrong type: -1 gives "invalid value: integer
    // `-1`, expected u64"; a float such as 1.0 falls through to invalid_type below.
    if (*i < 0) return unexpected("invalid value: " + describe_unexpected(v) + ", expected u64");
    out = static_cast<std::uint64_t>(*i);
    return {};
  }
  return unexpected(invalid_type(v, "u64"));
}

}  // namespace keldrin::codec_detail

namespace keldrin {

Expected<json::value, std::string> parse_json_text(std::string_view text) {
  json::parse_options options;
  options.max_depth = 128;
  json::stream_parser parser(json::storage_ptr(), options);
  json::error_code ec;
  std::size_t consumed = parser.write(text.data(), text.size(), ec);
  if (!ec) parser.finish(ec);
  if (ec) {
    const std::string_view before = text.substr(0, std::min(consumed, text.size()));
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    const std::size_t column = before.size() - line_start + 1;
    return unexpected(ec.message() + " at line " + std::to_string(line) + " column " +
                      std::to_string(column));
  }
  return parser.release();
}

}  // namespace keldrin
