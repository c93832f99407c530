/*
 * Decodes a JSON array of strings into a StringSet and, out of line, the three scalar kinds the
 * generic decoder relies on.
 */
#include "commands/json_decode.h"

namespace keldrin {

DecodeResult decode_into(const json::value& v, StringSet& out) {
  const json::array* array = v.if_array();
  if (!array) return unexpected(codec_detail::invalid_type(v, "a sequence"));
  // Filled locally and moved into out only at the end, so a refusal leaves out as it was, unlike
  // the generic set decoder, which clears out first.
  StringSet texts;
  texts.reserve(array->size());
  for (const json::value& item : *array) {
    const json::string* text = item.if_string();
    // The first non-string element ends decoding: ["a", 1] gives "invalid type: integer `1`,
    // expected a string".
    if (!text) return unexpected(codec_detail::invalid_type(item, "a string"));
    texts.insert(*text);
  }
  out = std::move(texts);
  return {};
}

}  // namespace keldrin

namespace keldrin::codec_detail {

DecodeResult decode_string(const json::value& v, std::string& out) {
  const json::string* text = v.if_string();
  if (!text) return unexpected(invalid_type(v, "a string"));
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
  if (const std::uint64_t* u = v.if_uint64()) {
    out = *u;
    return {};
  }
  if (const std::int64_t* i = v.if_int64()) {
    if (*i < 0) return unexpected("invalid value: " + describe_unexpected(v) + ", expected u64");
    out = static_cast<std::uint64_t>(*i);
    return {};
  }
  return unexpected(invalid_type(v, "u64"));
}

}  // namespace keldrin::codec_detail
