// Browser mode's request reader and policy: bytes in any pieces give a request, a refusal status
// or a wish for more, and nothing reads past what was fed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keldrin::app::http;
  if (size == 0) return 0;
  // The first byte chooses where the bytes are cut into two pieces.
  const std::size_t cut = data[0] % size;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  RequestReader reader;
  reader.feed(bytes.substr(0, cut));
  reader.feed(bytes.substr(std::min(cut, bytes.size())));
  switch (reader.state()) {
    case RequestReader::State::kFailed:
      if (reader.error_status() < 400 || reader.error_status() > 599) __builtin_trap();
      (void)refusal_response(reader.error_status());
      break;
    case RequestReader::State::kNeedBody:
    case RequestReader::State::kComplete: {
      const Decision decision = decide(reader.head(), 8080, "0123456789abcdef0123456789abcdef");
      if (decision.action == Action::kRefuse)
        (void)refusal_response(decision.status, decision.allow);
      if (reader.body().size() > reader.head().content_length.value_or(0)) __builtin_trap();
      break;
    }
    case RequestReader::State::kNeedHead:
      break;
  }
  return 0;
}
