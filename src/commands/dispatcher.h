// Maps command names to handlers: decodes the named arguments, runs the handler, encodes the
// answer. The window, the browser mode and keldrin-cli all go through one Dispatcher.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "commands/app_error.h"
#include "commands/json_codec.h"

namespace keldrin {

// One answer per call: success with the result, or failure with the error text as a JSON string.
struct Answer {
  bool ok = false;
  json::value value;

  static Answer success(json::value v) { return {true, std::move(v)}; }
  static Answer failure(std::string_view text) { return {false, json::string(text)}; }
};

using Responder = std::function<void(Answer)>;

// A handler without a result answers null.
inline json::value to_json(std::monostate) {
  return nullptr;
}

class Dispatcher {
 public:
  // Low-level entry: the handler must call `respond` exactly once, now or later.
  using Handler = std::function<void(const json::object& args, const Responder& respond)>;

  void add(std::string name, Handler handler) { commands_[std::move(name)] = std::move(handler); }

  // A command that runs to its end inside dispatch(). `keys` name the arguments in the order they
  // are decoded; the first that fails to decode decides the error.
  template <class R, class... Args>
  void add_inline(std::string name, std::array<std::string_view, sizeof...(Args)> keys,
                  Result<R> (*handler)(Args...)) {
    std::string command = name;
    add(std::move(name),
        [command, keys, handler](const json::object& args, const Responder& respond) {
          respond(run_inline(command, keys, handler, args, std::index_sequence_for<Args...>{}));
        });
  }

  // Returns false, without answering, when no command has this exact name.
  bool dispatch(std::string_view name, const json::value& args, const Responder& respond) const;

  bool has(std::string_view name) const { return commands_.find(name) != commands_.end(); }

 private:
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

  template <class R, class... Args, std::size_t... I>
  static Answer run_inline(const std::string& command,
                           const std::array<std::string_view, sizeof...(Args)>& keys,
                           Result<R> (*handler)(Args...), const json::object& args,
                           std::index_sequence<I...>) {
    std::tuple<std::remove_cvref_t<Args>...> values;
    std::string error;
    [[maybe_unused]] const auto decode = [&](std::string_view key, auto& out) {
      if (!error.empty()) return;
      if (auto r = decode_argument(args, command, key, out); !r) {
        error = argument_error(command, key, r.error());
      }
    };
    (decode(keys[I], std::get<I>(values)), ...);
    if (!error.empty()) return Answer::failure(error);

    Result<R> result = handler(std::move(std::get<I>(values))...);
    if (!result) return Answer::failure(result.error().message());
    return Answer::success(to_json(*result));
  }

  std::map<std::string, Handler, std::less<>> commands_;
};

}  // namespace keldrin
