// Records to JSON: objects with every field in wire order, nulls written, lists as arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/json.h"
#include "commands/json_record.h"

namespace keldrin {

inline json::value to_json(const std::string& v) {
  return json::string(v);
}
// Needed because a string_view does not convert implicitly to std::string, so string_view members
// would otherwise find no overload.
inline json::value to_json(std::string_view v) {
  return json::string(v);
}
inline json::value to_json(bool v) {
  return json::value(v);
}
inline json::value to_json(std::uint64_t v) {
  // Stored as kind uint64 even for small numbers; the decoder accepts that as well as int64.
  return json::value(v);
}

// A command without a result answers null.
inline json::value to_json(std::monostate) {
  return nullptr;
}

// Declared before any body so that nested types, such as an optional vector of records, find every
// overload whatever the definition order.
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
  // An empty optional becomes null rather than being left out, so every key of a record is
  // written.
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
  // Elements come out in the set's own iteration order.
  for (const auto& item : v) out.push_back(to_json(item));
  return out;
}

template <JsonEnum T>
json::value to_json(T v) {
  for (const auto& [value, text] : EnumTraits<T>::values) {
    if (value == v) return json::string(text);
  }
  // A value missing from EnumTraits encodes as null.
  return nullptr;
}

template <JsonRecord T>
json::value to_json(const T& record) {
  json::object out;
  // The fold emplaces keys in tuple order; if two fields share a key, emplace keeps the first.
  std::apply([&](const auto&... f) { (out.emplace(f.key, to_json(record.*(f.member))), ...); },
             RecordTraits<T>::fields);
  return out;
}

}  // namespace keldrin
