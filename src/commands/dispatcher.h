// Maps command names to handlers: decodes the named arguments, runs the handler, encodes the
// answer. The window, the browser mode and keldrin-cli all go through one Dispatcher.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "commands/app_error.h"
#include "commands/json_decode.h"
#include "commands/json_write.h"
#include "commands/wire.h"

namespace keldrin {

// One answer per call: success with the result, or failure with the error text. A result stays
// the record its handler returned until the front end writes the answer: it is then written
// straight into the front end's output (json_write.h), never built up as a document first.
class Answer {
 public:
  Answer() = default;  // a failure without text, until assigned

  // A value that is already a document (shell operations, the page's greeting).
  static Answer success(json::value v) {
    auto held = std::make_shared<const json::value>(std::move(v));
    return Answer([held](JsonWriter& out) { out.value(*held); });
  }
  // A command's result, written when the answer is.
  template <class T>
  static Answer result(T value) {
    auto held = std::make_shared<const T>(std::move(value));
    return Answer([held](JsonWriter& out) { write_json(out, *held); });
  }
  static Answer failure(std::string_view text) {
    Answer a;
    a.error.assign(text);
    return a;
  }

  bool ok = false;
  std::string error;  // with a failure: the text

  // The value of the answer as JSON: the result, or the error text as a JSON string.
  void write_value(JsonWriter& out) const {
    if (ok) {
      write_(out);
    } else {
      out.string(error);
    }
  }
  std::string value_text() const {
    std::string text;
    text.reserve(value_length());
    JsonWriter out(text);
    write_value(out);
    return text;
  }
  // The length of the value's JSON text, found without making it.
  std::size_t value_length() const {
    std::size_t length = 0;
    JsonWriter out(length);
    write_value(out);
    return length;
  }

 private:
  explicit Answer(std::function<void(JsonWriter&)> write) : ok(true), write_(std::move(write)) {}

  std::function<void(JsonWriter&)> write_;
};

using Responder = std::function<void(Answer)>;

// Runs `work` on a thread of its own, for what must not wait for or hold up the caller's thread;
// when no thread can be started, `respond` is told so instead.
void run_detached(std::function<void()> work, const Responder& respond);

namespace dispatch_detail {

// The parameters of a handler: a plain function, or an object with one call operator (a lambda).
template <class F>
struct Parameters : Parameters<decltype(&F::operator())> {};
template <class R, class... A>
struct Parameters<R (*)(A...)> {
  using Values = std::tuple<std::remove_cvref_t<A>...>;
};
template <class C, class R, class... A>
struct Parameters<R (C::*)(A...) const> : Parameters<R (*)(A...)> {};

template <class F>
using ArgumentValues = typename Parameters<std::decay_t<F>>::Values;
template <class F>
inline constexpr std::size_t kArity = std::tuple_size_v<ArgumentValues<F>>;

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// Runs the handler on its decoded arguments and encodes what it returns: a value, nothing (null)
// or a Result whose error becomes the answer's text (a Result<void> answers null on success).
template <class F, class Values>
Answer run(const F& handler, Values&& values) {
  using R = decltype(std::apply(handler, std::forward<Values>(values)));
  if constexpr (std::is_void_v<R>) {
    std::apply(handler, std::forward<Values>(values));
    return Answer::result(std::monostate{});
  } else if constexpr (IsResult<R>::value) {
    R result = std::apply(handler, std::forward<Values>(values));
    if (!result) return Answer::failure(result.error().message());
    if constexpr (std::is_same_v<R, Result<void>>) {
      return Answer::result(std::monostate{});
    } else {
      return Answer::result(std::move(result).value());
    }
  } else {
    return Answer::result(std::apply(handler, std::forward<Values>(values)));
  }
}

}  // namespace dispatch_detail

class Dispatcher {
 public:
  // Low-level entry: the handler must call `respond` exactly once, now or later.
  using Handler = std::function<void(const json::object& args, const Responder& respond)>;

  enum class Mode {
    kInline,  // runs to its end inside dispatch(), one call at a time (the shell's command thread)
    kTask,    // runs beside the others: dispatch() returns at once and the task answers later
  };

  void add(std::string name, Handler handler, Mode mode = Mode::kInline) {
    commands_[std::move(name)] = {std::move(handler), mode};
  }

  // A command whose handler is a plain function or lambda taking the decoded arguments. It may
  // return a value, nothing (answered null) or a Result<T> (its error is the answer's text).
  // `keys` name the arguments in the order they are decoded; the first that fails to decode
  // decides the error, and then the handler is not run.
  template <class F>
  void add_inline(std::string name, std::array<std::string_view, dispatch_detail::kArity<F>> keys,
                  F handler) {
    add_decoded(std::move(name), keys, std::move(handler), Mode::kInline);
  }

  // Like add_inline, but the handler runs as a task of its own, so it neither waits behind the
  // inline commands nor holds them up. Arguments are decoded before dispatch() returns.
  template <class F>
  void add_task(std::string name, std::array<std::string_view, dispatch_detail::kArity<F>> keys,
                F handler) {
    add_decoded(std::move(name), keys, std::move(handler), Mode::kTask);
  }

  // Returns false, without answering, when no command has this exact name.
  bool dispatch(std::string_view name, const json::value& args, const Responder& respond) const;

  bool has(std::string_view name) const { return commands_.find(name) != commands_.end(); }
  // Whether the command runs inline (so its caller queues it with the others).
  bool runs_inline(std::string_view name) const {
    const auto it = commands_.find(name);
    return it != commands_.end() && it->second.mode == Mode::kInline;
  }

 private:
  template <class F>
  void add_decoded(std::string name, std::array<std::string_view, dispatch_detail::kArity<F>> keys,
                   F handler, Mode mode) {
    std::string command = name;
    add(
        std::move(name),
        [command, keys, handler, mode](const json::object& args, const Responder& respond) {
          dispatch_detail::ArgumentValues<F> values;
          if (std::string error = decode_arguments(command, keys, args, values); !error.empty()) {
            return respond(Answer::failure(error));
          }
          if (mode == Mode::kInline)
            return respond(dispatch_detail::run(handler, std::move(values)));
          run_detached(
              [handler, values = std::move(values), respond]() mutable {
                respond(dispatch_detail::run(handler, std::move(values)));
              },
              respond);
        },
        mode);
  }

  struct Command {
    Handler handler;
    Mode mode = Mode::kInline;
  };

  static std::string argument_error(std::string_view command, std::string_view key,
                                    std::string_view message);

  template <class T>
  static DecodeResult decode_argument(const json::object& args, std::string_view command,
                                      std::string_view key, T& out) {
    const auto it = args.find(key);
    if (it == args.end()) {
      return unexpected("command " + std::string(command) + " missing required key " +
                        std::string(key));
    }
    return decode_into(it->value(), out);
  }

  // Decodes every argument in key order into `values`; the first refusal's text, or empty.
  template <std::size_t N, class Values>
  static std::string decode_arguments(std::string_view command,
                                      const std::array<std::string_view, N>& keys,
                                      const json::object& args, Values& values) {
    std::string error;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      [[maybe_unused]] const auto decode = [&](std::string_view key, auto& out) {
        if (!error.empty()) return;
        if (auto r = decode_argument(args, command, key, out); !r) {
          error = argument_error(command, key, r.error());
        }
      };
      (decode(keys[I], std::get<I>(values)), ...);
    }
    (std::make_index_sequence<N>{});
    return error;
  }

  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace keldrin
