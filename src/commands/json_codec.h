// One generic JSON codec for every record of the command surface. A record describes its fields
// once (RecordTraits); encoding and decoding, with their error texts, follow from that list.
//
// The decoder's refusals use the wording callers already know from other tools of this kind:
// "missing field `x`", "invalid type: string \"no\", expected a boolean", "unknown variant ...",
// "invalid length 2, expected struct X with 3 elements".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "commands/json.h"

namespace keldrin {

template <class R, class M>
struct FieldDesc {
  std::string_view key;
  M R::*member;
};

template <class R, class M>
constexpr FieldDesc<R, M> field(std::string_view key, M R::*member) {
  return {key, member};
}

// Specialised per record: `static constexpr std::string_view name` and `static constexpr auto
// fields = std::tuple{field(...), ...}` in wire order.
template <class T>
struct RecordTraits;

// Specialised per enumeration: `static constexpr std::array<std::pair<T, std::string_view>, N>
// values` in declaration order.
template <class T>
struct EnumTraits;

template <class T>
concept JsonRecord = requires {
  RecordTraits<T>::fields;
};
template <class T>
concept JsonEnum = requires {
  EnumTraits<T>::values;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<std::set<T>> : std::true_type {};
template <class T>
struct IsSet<std::unordered_set<T>> : std::true_type {};

// A decoder refusal: the description alone, without position (values are decoded from an
// already parsed document).
using DecodeResult = Expected<void, std::string>;

namespace codec_detail {

// How the refusal messages describe the value that was found.
std::string describe_unexpected(const json::value& v);
std::string invalid_type(const json::value& v, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string struct_expectation(std::string_view name, std::size_t fields);
std::string unknown_variant(std::string_view found, const std::string_view* names,
                            std::size_t count);

DecodeResult decode_string(const json::value& v, std::string& out);
DecodeResult decode_bool(const json::value& v, bool& out);
DecodeResult decode_u64(const json::value& v, std::uint64_t& out);

}  // namespace codec_detail

// ---- encoding ----

inline json::value to_json(const std::string& v) {
  return json::string(v);
}
inline json::value to_json(bool v) {
  return json::value(v);
}
inline json::value to_json(std::uint64_t v) {
  return json::value(v);
}

template <class T>
json::value to_json(const std::optional<T>& v);
template <class T>
json::value to_json(const std::vector<T>& v);
template <class T>
requires IsSet<T>::value json::value to_json(const T& v);
template <JsonEnum T>
json::value to_json(T v);
template <JsonRecord T>
json::value to_json(const T& record);

template <class T>
json::value to_json(const std::optional<T>& v) {
  return v ? to_json(*v) : json::value(nullptr);
}

template <class T>
json::value to_json(const std::vector<T>& v) {
  json::array out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(to_json(item));
  return out;
}

template <class T>
requires IsSet<T>::value json::value to_json(const T& v) {
  json::array out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(to_json(item));
  return out;
}

template <JsonEnum T>
json::value to_json(T v) {
  for (const auto& [value, text] : EnumTraits<T>::values) {
    if (value == v) return json::string(text);
  }
  return nullptr;
}

template <JsonRecord T>
json::value to_json(const T& record) {
  json::object out;
  std::apply([&](const auto&... f) { (out.emplace(f.key, to_json(record.*(f.member))), ...); },
             RecordTraits<T>::fields);
  return out;
}

// ---- decoding ----

inline DecodeResult decode_into(const json::value& v, std::string& out) {
  return codec_detail::decode_string(v, out);
}
inline DecodeResult decode_into(const json::value& v, bool& out) {
  return codec_detail::decode_bool(v, out);
}
inline DecodeResult decode_into(const json::value& v, std::uint64_t& out) {
  return codec_detail::decode_u64(v, out);
}
template <class T>
DecodeResult decode_into(const json::value& v, std::optional<T>& out);
template <class T>
DecodeResult decode_into(const json::value& v, std::vector<T>& out);
template <class T>
requires IsSet<T>::value DecodeResult decode_into(const json::value& v, T& out);
template <JsonEnum T>
DecodeResult decode_into(const json::value& v, T& out);
template <JsonRecord T>
DecodeResult decode_into(const json::value& v, T& out);

template <class T>
DecodeResult decode_into(const json::value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto r = decode_into(v, inner); !r) return r;
  out = std::move(inner);
  return {};
}

template <class T>
DecodeResult decode_into(const json::value& v, std::vector<T>& out) {
  const json::array* array = v.if_array();
  if (!array) return unexpected(codec_detail::invalid_type(v, "a sequence"));
  out.clear();
  out.reserve(array->size());
  for (const json::value& item : *array) {
    T element{};
    if (auto r = decode_into(item, element); !r) return r;
    out.push_back(std::move(element));
  }
  return {};
}

template <class T>
requires IsSet<T>::value DecodeResult decode_into(const json::value& v, T& out) {
  const json::array* array = v.if_array();
  if (!array) return unexpected(codec_detail::invalid_type(v, "a sequence"));
  out.clear();
  for (const json::value& item : *array) {
    typename T::value_type element{};
    if (auto r = decode_into(item, element); !r) return r;
    out.insert(std::move(element));
  }
  return {};
}

template <JsonEnum T>
DecodeResult decode_into(const json::value& v, T& out) {
  const json::string* text = v.if_string();
  if (!text) return unexpected(codec_detail::invalid_type(v, "string or map"));
  constexpr auto& values = EnumTraits<T>::values;
  std::array<std::string_view, values.size()> names{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].second == std::string_view(*text)) {
      out = values[i].first;
      return {};
    }
    names[i] = values[i].second;
  }
  return unexpected(codec_detail::unknown_variant(*text, names.data(), names.size()));
}

template <JsonRecord T>
DecodeResult decode_into(const json::value& v, T& out) {
  constexpr auto& fields = RecordTraits<T>::fields;
  constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;

  if (const json::array* array = v.if_array()) {
    // Array form: the field values in wire order; optional fields must be present.
    DecodeResult result;
    std::size_t index = 0;
    const auto decode_next = [&](const auto& f) {
      if (!result) return;
      if (index >= array->size()) {
        result = unexpected(codec_detail::invalid_length(
            index, codec_detail::struct_expectation(RecordTraits<T>::name, kCount)));
        return;
      }
      result = decode_into((*array)[index++], out.*(f.member));
    };
    std::apply([&](const auto&... f) { (decode_next(f), ...); }, fields);
    if (!result) return result;
    if (array->size() > kCount) {
      return unexpected(codec_detail::invalid_length(array->size(), "fewer elements in array"));
    }
    return {};
  }

  const json::object* object = v.if_object();
  if (!object) {
    return unexpected(
        codec_detail::invalid_type(v, "struct " + std::string(RecordTraits<T>::name)));
  }
  // Keys are visited in document order, as a streaming decoder would meet them; unknown keys
  // are ignored. Required fields not seen are then reported in wire order.
  std::array<bool, kCount> seen{};
  for (const auto& entry : *object) {
    DecodeResult result;
    std::size_t index = 0;
    const auto match = [&](const auto& f) {
      if (result && !seen[index] && f.key == std::string_view(entry.key())) {
        seen[index] = true;
        result = decode_into(entry.value(), out.*(f.member));
      }
      ++index;
    };
    std::apply([&](const auto&... f) { (match(f), ...); }, fields);
    if (!result) return result;
  }
  std::string missing;
  std::size_t index = 0;
  const auto check = [&](const auto& f) {
    using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
    if (missing.empty() && !seen[index] && !IsOptional<Member>::value) {
      missing = "missing field `" + std::string(f.key) + "`";
    }
    ++index;
  };
  std::apply([&](const auto&... f) { (check(f), ...); }, fields);
  if (!missing.empty()) return unexpected(std::move(missing));
  return {};
}

template <class T>
Expected<T, std::string> from_json(const json::value& v) {
  T out{};
  if (auto r = decode_into(v, out); !r) return unexpected(std::move(r).error());
  return out;
}

}  // namespace keldrin

namespace keldrin {

// Parses JSON text. A refusal is the parser's description followed by " at line L column C".
Expected<json::value, std::string> parse_json_text(std::string_view text);

}  // namespace keldrin
