// What the two front ends (the WebView2 window and the browser-mode server) share with the core.
#pragma once

#include <functional>
#include <string>

namespace keldrin::app {

// Answers one request with the answer's JSON text. Called exactly once, from any thread.
using AnswerFn = std::function<void(std::string answer_json)>;

// Takes one request from the page (JSON text, see docs/bridge.md) and answers it through
// `answer`, now or later. Never blocks on the command it starts.
using RequestHandler = std::function<void(std::string request_json, AnswerFn answer)>;

}  // namespace keldrin::app
