// The bridge's reading of a request from the page (a web message or a browser-mode body): every
// request gets exactly one answer, itself well-formed JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/bridge.h"
#include "app/web_view_rules.h"

namespace {

using namespace keldrin;

class NoShell : public app::ShellOps {
 public:
  void run(const std::string& op, const json::object&, Done done) override {
    done(Answer::failure("unknown operation: " + op));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No command is known, so no request goes to the command thread: every answer is given before
  // handle() returns, and each request's reading is what is tested.
  static const Dispatcher dispatcher;
  static app::CommandRunner runner;
  static NoShell shell;
  static app::Bridge bridge(dispatcher, runner, shell);
  const std::string message(reinterpret_cast<const char*>(data), size);
  (void)app::accept_web_message(message, size);
  int answers = 0;
  std::string answer;
  bridge.handle(message, [&](std::string text) {
    ++answers;
    answer = std::move(text);
  });
  if (answers != 1 || !parse_json_text(answer)) __builtin_trap();
  return 0;
}
