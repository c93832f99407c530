// A value or an error, for code that must not throw across module boundaries.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace keldrin {

// Wraps an error so that the constructor taking it is chosen even when T and E are the same type.
template <class E>
struct Unexpected {
  E error;
};

// The decayed type is stored, so references and arrays passed in become plain values.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  // Implicit, so a function returning Expected can return a plain T.
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
  Expected(Unexpected<U> error) : state_(std::in_place_index<1>, std::move(error.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // std::get throws std::bad_variant_access when an error is held; error() likewise throws when a
  // value is held.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success is an empty optional; there is no value to hold.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  // A default-constructed result counts as success.
  Expected() = default;
  template <class U>
  Expected(Unexpected<U> error) : error_(std::move(error.error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace keldrin
