// The page's requests (docs/bridge.md) turned into dispatcher calls and shell operations, and
// their answers turned back into JSON. Shared by the window and the browser mode.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/command_runner.h"
#include "app/host_types.h"
#include "commands/dispatcher.h"

namespace keldrin::app {

// The host operations of the page besides commands. Each answers once through `done` with a
// value, or with an error text.
class ShellOps {
 public:
  using Done = std::function<void(Answer)>;
  virtual ~ShellOps() = default;
  virtual void run(const std::string& op, const json::object& args, Done done) = 0;
};

class Bridge {
 public:
  Bridge(const Dispatcher& dispatcher, CommandRunner& runner, ShellOps& shell)
      : dispatcher_(dispatcher), runner_(runner), shell_(shell) {}

  // Handles one request; `answer` gets the answer's JSON text exactly once, now or later (a
  // command queued when the program ends is answered with a refusal).
  void handle(std::string request_json, AnswerFn answer);

  RequestHandler handler() {
    return [this](std::string request, AnswerFn answer) {
      handle(std::move(request), std::move(answer));
    };
  }

  // {"running": {"command", "detail", "seconds"} or null, "waiting": count}: the command under
  // way and how many wait behind it.
  json::value status_json() const;

  // {"id":..,"ok":..,"value"|"error":..}; the id only when the request had one.
  static std::string answer_json(const std::optional<json::value>& id, const Answer& answer);

 private:
  const Dispatcher& dispatcher_;
  CommandRunner& runner_;
  ShellOps& shell_;
};

}  // namespace keldrin::app
