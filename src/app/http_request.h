// The HTTP side of browser mode that needs no sockets: reading one request, deciding what it may
// do, and writing responses. One request per connection, so there is no keep-alive state. The
// request is parsed by Boost.Beast's parser, with the stricter rules of docs/bridge.md on top;
// Beast stays inside http_request.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/request_limits.h"

namespace keldrin::app::http {

// Bytes up to and including the blank line that ends the headers.
inline constexpr std::size_t kMaxHeadLength = 64 * 1024;

inline constexpr std::string_view kInvokePath = "/api/invoke";
inline constexpr std::string_view kTokenHeader = "x-keldrin-token";
// The interim answer to "Expect: 100-continue", so such a client sends its body at once.
inline constexpr std::string_view kContinueResponse = "HTTP/1.1 100 Continue\r\n\r\n";

struct RequestHead {
  std::string method;
  std::string target;
  // In arrival order; names lowercased, values without surrounding blanks.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::size_t> content_length;

  // The value of the header with this lowercase name, or nothing.
  std::optional<std::string_view> header(std::string_view lowercase_name) const;
};

// Reads one request from bytes as they arrive, in pieces of any size.
class RequestReader {
 public:
  RequestReader();
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  enum class State {
    kNeedHead,  // feed more bytes
    kNeedBody,  // the head is complete (head() is valid); the body is not
    kComplete,  // head and body are complete; bytes after the body are ignored
    kFailed,    // error_status() says why
  };

  // Consumes bytes; does nothing once complete or failed.
  State feed(std::string_view bytes);
  State state() const { return state_; }

  // Valid from kNeedBody on.
  const RequestHead& head() const { return head_; }
  // The body so far; all of it once complete. It grows as bytes arrive, never beyond the
  // announced length: an announced body is not set aside before it comes.
  const std::string& body() const { return body_; }
  // Hands the complete body over without a copy.
  std::string take_body() { return std::move(body_); }
  // With kFailed: 400 malformed, 413 head or announced body too long, 501 transfer coding,
  // 505 HTTP version.
  int error_status() const { return error_status_; }

 private:
  class Parser;

  State fail(int status);
  State parse_head(std::string_view head);
  State take_body(std::string_view bytes);

  State state_ = State::kNeedHead;
  int error_status_ = 0;
  std::string buffer_;  // the head while it is incomplete
  RequestHead head_;
  std::string body_;
  std::unique_ptr<Parser> parser_;
};

enum class Action {
  kServePage,  // GET or HEAD of a page file
  kInvoke,     // a bridge request: the body goes to the request handler
  kRefuse,     // answer with the status, start nothing
};

struct Decision {
  Action action = Action::kRefuse;
  int status = 0;          // with kRefuse
  std::string_view allow;  // with 405: the methods the path accepts
};

// What a complete head may do on the server listening on 127.0.0.1:`port` with this token.
// Host and Origin are checked first, so a page of another site (or a rebound DNS name) learns
// nothing, not even which paths exist.
Decision decide(const RequestHead& head, std::uint16_t port, std::string_view token);

// Whether the client waits for kContinueResponse before it sends the body.
bool expects_continue(const RequestHead& head);

// Compares in time that depends only on the lengths, so a wrong guess tells nothing about how
// much of it was right.
bool equal_constant_time(std::string_view a, std::string_view b);

std::string_view reason_phrase(int status);

struct ResponseHead {
  int status = 200;
  std::string_view content_type;
  std::size_t content_length = 0;
  bool page = false;       // a page file: adds the Content-Security-Policy
  std::string_view allow;  // sent as Allow when not empty
};

// The status line and headers, ending with the blank line. Every response closes the connection
// and is never cached: the page and the answers change from run to run.
std::string format_response_head(const ResponseHead& head);

// A whole refusal: the status with its reason phrase as a plain-text body, which the page shows.
std::string refusal_response(int status, std::string_view allow = {});

}  // namespace keldrin::app::http
