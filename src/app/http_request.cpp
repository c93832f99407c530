#include "app/http_request.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <string>

#include "app/page_routing.h"
#include "base/ascii.h"

namespace keldrin::app::http {
namespace {

namespace beast_http = boost::beast::http;
using boost::beast::error_code;
using BeastView = boost::beast::string_view;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::string_view view(BeastView text) {
  return {text.data(), text.size()};
}

// Visible ASCII only: no blanks, no controls, no raw non-ASCII bytes (Beast's parser lets the
// last through), and an origin-form target: an absolute one would name another host.
bool is_target(std::string_view text) {
  if (text.empty() || text.front() != '/') return false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Headers that say one thing: a second copy could make us and the client disagree on the body's
// length or on where the request comes from, so it is refused rather than resolved.
bool is_single_header(std::string_view name) {
  return name == "host" || name == "origin" || name == "content-length" || name == "content-type" ||
         name == kTokenHeader;
}

Decision refuse(int status, std::string_view allow = {}) {
  return {Action::kRefuse, status, allow};
}

bool is_own_host(std::string_view host, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  const std::string lower = ascii_lowercase(host);
  return lower == "127.0.0.1:" + port_text || lower == "localhost:" + port_text;
}

bool is_json_type(std::string_view content_type) {
  const std::string_view media_type = trim_blanks(content_type.substr(0, content_type.find(';')));
  return equals_ignoring_ascii_case(media_type, "application/json");
}

}  // namespace

// Beast's parser, told what we keep of a request and where our rules are stricter than its own.
class RequestReader::Parser final : public beast_http::basic_parser<true> {
 public:
  Parser(RequestHead& head, std::string& body) : head_(head), body_(body) {
    header_limit(static_cast<std::uint32_t>(kMaxHeadLength));
    body_limit(std::uint64_t{kMaxRequestLength});
  }

  // A status our rules decided on, where Beast's parser would have read on.
  int refusal() const { return refusal_; }
  bool saw_transfer_encoding() const { return saw_transfer_encoding_; }

 private:
  void refuse(int status, error_code& ec) {
    refusal_ = status;
    ec = beast_http::error::bad_value;
  }

  void on_request_impl(beast_http::verb, BeastView method, BeastView target, int,
                       error_code& ec) override {
    if (!is_target(view(target))) return refuse(400, ec);
    head_.method = view(method);
    head_.target = view(target);
  }

  void on_response_impl(int, BeastView, int, error_code& ec) override {
    ec = beast_http::error::bad_method;  // a request parser reads no status line
  }

  void on_field_impl(beast_http::field, BeastView name_text, BeastView value_text,
                     error_code& ec) override {
    std::string name = ascii_lowercase(view(name_text));
    const std::string_view value = view(value_text);
    if (is_single_header(name) && head_.header(name)) return refuse(400, ec);
    // One length, in digits alone; Beast also takes a list of equal lengths.
    if (name == "content-length" && !is_digits(value)) return refuse(400, ec);
    // A chunked body would need a second framing we have no use for: the page always sends a
    // length.
    if (name == "transfer-encoding") saw_transfer_encoding_ = true;
    head_.headers.emplace_back(std::move(name), std::string(value));
  }

  void on_header_impl(error_code& ec) override {
    if (saw_transfer_encoding_) return refuse(501, ec);
    if (const auto length = content_length()) head_.content_length = *length;
  }

  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    announced_ = length.value_or(0);
  }

  // The body grows as it arrives, at most doubling and never past the announced length: a
  // client that announces 512 MiB and sends nothing costs nothing.
  std::size_t on_body_impl(BeastView bytes, error_code&) override {
    const std::size_t needed = body_.size() + bytes.size();
    if (needed > body_.capacity()) {
      body_.reserve(std::min<std::size_t>(std::max(needed, body_.capacity() * 2), announced_));
    }
    body_.append(bytes.data(), bytes.size());
    return bytes.size();
  }

  void on_chunk_header_impl(std::uint64_t, BeastView, error_code& ec) override { refuse(501, ec); }
  std::size_t on_chunk_body_impl(std::uint64_t, BeastView, error_code& ec) override {
    refuse(501, ec);
    return 0;
  }
  void on_finish_impl(error_code&) override {}

  RequestHead& head_;
  std::string& body_;
  std::size_t announced_ = 0;
  int refusal_ = 0;
  bool saw_transfer_encoding_ = false;
};

std::optional<std::string_view> RequestHead::header(std::string_view lowercase_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lowercase_name) return std::string_view(value);
  }
  return std::nullopt;
}

RequestReader::RequestReader() : parser_(std::make_unique<Parser>(head_, body_)) {}
RequestReader::~RequestReader() = default;

RequestReader::State RequestReader::feed(std::string_view bytes) {
  switch (state_) {
    case State::kNeedHead:
      break;
    case State::kNeedBody:
      return take_body(bytes);
    case State::kComplete:
    case State::kFailed:
      return state_;
  }
  // The terminator may straddle two pieces: look again from just before the new bytes.
  const std::size_t old_size = buffer_.size();
  const std::size_t search_from = old_size < 3 ? 0 : old_size - 3;
  buffer_.append(bytes);
  const std::size_t end = buffer_.find(kHeadEnd, search_from);
  // Lines end with CR LF only, and none starts with a blank (an old-style continuation, which
  // another reader may take for a header of its own); Beast's parser would fold the one and, in
  // a head it has not seen end, wait for a blank line the client never sends for the other. (Bytes
  // after the head are body and may hold any byte.) From the last byte already seen: the blank
  // may be the first byte of this piece.
  const std::size_t head_bytes = end == std::string::npos ? buffer_.size() : end + 2;
  for (std::size_t i = buffer_.find('\n', old_size == 0 ? 0 : old_size - 1); i < head_bytes;
       i = buffer_.find('\n', i + 1)) {
    if (i == 0 || buffer_[i - 1] != '\r') return fail(400);
    if (i + 1 < head_bytes && (buffer_[i + 1] == ' ' || buffer_[i + 1] == '\t')) return fail(400);
  }
  if (end == std::string::npos) {
    return buffer_.size() >= kMaxHeadLength ? fail(413) : state_;
  }
  const std::size_t head_length = end + kHeadEnd.size();
  if (head_length > kMaxHeadLength) return fail(413);
  std::string buffered = std::move(buffer_);
  buffer_.clear();
  if (parse_head(std::string_view(buffered).substr(0, head_length)) == State::kFailed) {
    return state_;
  }
  return take_body(std::string_view(buffered).substr(head_length));
}

RequestReader::State RequestReader::fail(int status) {
  error_status_ = status;
  buffer_.clear();
  body_.clear();
  return state_ = State::kFailed;
}

// The whole head, terminator included, in one piece: Beast reads it at once.
RequestReader::State RequestReader::parse_head(std::string_view head) {
  error_code ec;
  const std::size_t used = parser_->put(boost::asio::const_buffer(head.data(), head.size()), ec);
  if (!ec) {
    return state_ = parser_->is_done() ? State::kComplete : State::kNeedBody;
  }
  if (parser_->refusal() != 0) return fail(parser_->refusal());
  if (ec == beast_http::error::body_limit || ec == beast_http::error::header_limit) {
    return fail(413);
  }
  if (ec == beast_http::error::bad_transfer_encoding) return fail(501);
  if (ec == beast_http::error::bad_content_length) {
    if (parser_->saw_transfer_encoding()) return fail(501);
    // The field Beast stopped at begins where it stopped. A length of digits alone that it could
    // not take is one too large to count.
    const std::string_view line = head.substr(used, head.find(kLineEnd, used) - used);
    const std::size_t colon = line.find(':');
    const bool too_long =
        colon != std::string_view::npos && is_digits(trim_blanks(line.substr(colon + 1)));
    return fail(too_long ? 413 : 400);
  }
  if (ec == beast_http::error::bad_version) {
    // Another version is 505; a version that is not one at all is malformed.
    const std::string_view request_line = head.substr(0, head.find(kLineEnd));
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    const std::string_view version = second_space == std::string_view::npos
                                         ? std::string_view()
                                         : request_line.substr(second_space + 1);
    const bool well_formed = version.size() == 8 && version.starts_with("HTTP/") &&
                             is_digit(version[5]) && version[6] == '.' && is_digit(version[7]);
    return fail(well_formed ? 505 : 400);
  }
  return fail(400);
}

RequestReader::State RequestReader::take_body(std::string_view bytes) {
  if (bytes.empty() || state_ != State::kNeedBody) return state_;
  error_code ec;
  parser_->put(boost::asio::const_buffer(bytes.data(), bytes.size()), ec);
  if (ec) return fail(400);
  if (parser_->is_done()) state_ = State::kComplete;
  return state_;
}

Decision decide(const RequestHead& head, std::uint16_t port, std::string_view token) {
  // A page that reached us through a rebound DNS name sends its own name as Host; a page of
  // another site that calls us sends its own Origin.
  const std::optional<std::string_view> host = head.header("host");
  if (!host || !is_own_host(*host, port)) return refuse(403);
  const std::optional<std::string_view> origin = head.header("origin");
  if (origin && ascii_lowercase(*origin) != "http://" + ascii_lowercase(*host)) return refuse(403);

  if (head.target == kInvokePath) {
    if (head.method != "POST") return refuse(405, "POST");
    const std::optional<std::string_view> supplied = head.header(kTokenHeader);
    if (!supplied || token.empty() || !equal_constant_time(*supplied, token)) return refuse(401);
    // A plain form may post text across sites without asking; JSON needs the page's own request.
    const std::optional<std::string_view> type = head.header("content-type");
    if (!type || !is_json_type(*type)) return refuse(415);
    if (!head.content_length) return refuse(411);
    return {Action::kInvoke, 0, {}};
  }
  if (route_page(head.target)) {
    if (head.method != "GET" && head.method != "HEAD") return refuse(405, "GET, HEAD");
    return {Action::kServePage, 0, {}};
  }
  return refuse(404);
}

bool expects_continue(const RequestHead& head) {
  const std::optional<std::string_view> expect = head.header("expect");
  return expect && equals_ignoring_ascii_case(*expect, "100-continue");
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  }
  return difference == 0;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

std::string format_response_head(const ResponseHead& head) {
  std::string out = "HTTP/1.1 " + std::to_string(head.status) + " ";
  out += reason_phrase(head.status);
  out += kLineEnd;
  const auto add = [&out](std::string_view name, std::string_view value) {
    out += name;
    out += ": ";
    out += value;
    out += kLineEnd;
  };
  if (!head.content_type.empty()) add("Content-Type", head.content_type);
  add("Content-Length", std::to_string(head.content_length));
  add("Cache-Control", "no-store");
  add("X-Content-Type-Options", "nosniff");
  if (head.page) add("Content-Security-Policy", page_content_security_policy());
  if (!head.allow.empty()) add("Allow", head.allow);
  add("Connection", "close");
  out += kLineEnd;
  return out;
}

std::string refusal_response(int status, std::string_view allow) {
  const std::string_view body = reason_phrase(status);
  std::string out = format_response_head(
      {status, "text/plain; charset=utf-8", body.size(), /*page=*/false, allow});
  out += body;
  return out;
}

}  // namespace keldrin::app::http
