// JSON to records, with the refusal texts of json_errors.h. Keys are matched exactly, unknown
// keys ignored, optional fields may be absent or null, and a record may also come as an array of
// its field values in wire order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "commands/json.h"
#include "commands/json_errors.h"
#include "commands/json_record.h"

namespace keldrin {

// A decoder refusal: the description alone, without position (values are decoded from an
// already parsed document).
using DecodeResult = Expected<void, std::string>;

namespace codec_detail {

DecodeResult decode_string(const json::value& v, std::string& out);
DecodeResult decode_bool(const json::value& v, bool& out);
DecodeResult decode_u64(const json::value& v, std::uint64_t& out);

}  // namespace codec_detail

inline DecodeResult decode_into(const json::value& v, std::string& out) {
  return codec_detail::decode_string(v, out);
}
inline DecodeResult decode_into(const json::value& v, bool& out) {
  return codec_detail::decode_bool(v, out);
}
inline DecodeResult decode_into(const json::value& v, std::uint64_t& out) {
  return codec_detail::decode_u64(v, out);
}
// Texts go straight from the document into the set, without a string of their own in between.
DecodeResult decode_into(const json::value& v, StringSet& out);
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
    // Array form: the field values in wire order; optional fields must be present, except those
    // after the last required one (fields a record gained later, which older callers leave out).
    constexpr std::size_t kMinimum = std::apply(
        [](const auto&... f) {
          std::size_t last = 0;
          std::size_t position = 0;
          ((++position,
            last = IsOptional<std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>>::value
                       ? last
                       : position),
           ...);
          return last;
        },
        fields);
    DecodeResult result;
    std::size_t index = 0;
    const auto decode_next = [&](const auto& f) {
      if (!result) return;
      if (index >= array->size()) {
        if (index >= kMinimum) return;
        result = unexpected(codec_detail::invalid_length(
            index, codec_detail::struct_expectation(RecordTraits<T>::name, kMinimum)));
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
      missing = codec_detail::missing_field(f.key);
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
