// How a record describes its wire form: its fields once, in wire order (RecordTraits), and the
// texts of an enumeration (EnumTraits). Encoding and decoding follow from these lists.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

#include "base/string_set.h"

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

// Sets travel as arrays; records hold only sets of strings.
template <class T>
struct IsSet : std::false_type {};
template <>
struct IsSet<StringSet> : std::true_type {};

}  // namespace keldrin
