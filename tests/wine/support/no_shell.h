// A front end without shell operations, for tests that drive only commands through the bridge.
#pragma once

#include <string>

#include "app/bridge.h"

namespace keldrin::test {

class NoShell : public app::ShellOps {
 public:
  void run(const std::string& op, const json::object&, Done done) override {
    done(Answer::failure("unknown operation: " + op));
  }
};

}  // namespace keldrin::test
