#include "commands/dispatcher.h"

#include <system_error>
#include <thread>

namespace keldrin {

void run_detached(std::function<void()> work, const Responder& respond) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& e) {
    respond(Answer::failure(std::string("无法启动任务: ") + e.what()));
  }
}

bool Dispatcher::dispatch(std::string_view name, const json::value& args,
                          const Responder& respond) const {
  const auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  // A non-object argument carries no keys: commands with arguments then report the first one
  // as missing, commands without arguments ignore it.
  static const json::object kNoArguments;
  const json::object* object = args.if_object();
  it->second.handler(object ? *object : kNoArguments, respond);
  return true;
}

std::string Dispatcher::argument_error(std::string_view command, std::string_view key,
                                       std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

}  // namespace keldrin
