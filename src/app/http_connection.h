// Serving one accepted connection of browser mode: read one request, decide, answer, close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "app/host_types.h"
#include "app/winsock.h"

namespace keldrin::app {

// What every connection needs of its server; lives as long as the server.
struct ServerShared {
  RequestHandler on_request;
  std::uint16_t port = 0;
  std::string token;
  std::chrono::milliseconds answer_timeout{0};
  sys::UniqueHandle stop_event = create_event(/*manual_reset=*/true);
  // Set when a connection ends or starts waiting for an answer: a reading slot is free.
  sys::UniqueHandle slot_freed = create_event(/*manual_reset=*/false);
  std::atomic<std::size_t> waiting_calls{0};
};

// Serves the one request of `socket`. `waiting` is true while the call waits for its answer:
// it then holds no reading slot.
void serve_connection(UniqueSocket socket, ServerShared& server, std::atomic<bool>& waiting);

}  // namespace keldrin::app
