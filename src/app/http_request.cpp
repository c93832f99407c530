#include "app/http_request.h"

#include <string>

#include "app/page_routing.h"
#include "base/ascii.h"

namespace keldrin::app::http {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Characters of a method or header name ("tchar").
bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Visible ASCII only: no blanks, no controls, no raw non-ASCII bytes.
bool is_target(std::string_view text) {
  if (text.empty() || text.front() != '/') return false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
  }
  return true;
}

// Blanks, visible characters and bytes of UTF-8 text; a control character (a lone CR or LF
// above all) could make the value mean something else to another reader.
bool is_field_value(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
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

std::optional<std::string_view> RequestHead::header(std::string_view lowercase_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lowercase_name) return std::string_view(value);
  }
  return std::nullopt;
}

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
  // Lines end with CR LF only; a client that ends them with LF alone would otherwise wait for a
  // blank line we never see. (Bytes after the head are body and may hold any byte.)
  const std::size_t head_bytes = end == std::string::npos ? buffer_.size() : end + 2;
  for (std::size_t i = buffer_.find('\n', old_size); i < head_bytes;
       i = buffer_.find('\n', i + 1)) {
    if (i == 0 || buffer_[i - 1] != '\r') return fail(400);
  }
  if (end == std::string::npos) {
    return buffer_.size() >= kMaxHeadLength ? fail(413) : state_;
  }
  const std::size_t head_length = end + kHeadEnd.size();
  if (head_length > kMaxHeadLength) return fail(413);
  std::string buffered = std::move(buffer_);
  buffer_.clear();
  if (parse_head(std::string_view(buffered).substr(0, end)) == State::kFailed) return state_;
  return take_body(std::string_view(buffered).substr(head_length));
}

RequestReader::State RequestReader::fail(int status) {
  error_status_ = status;
  buffer_.clear();
  body_.clear();
  return state_ = State::kFailed;
}

RequestReader::State RequestReader::parse_head(std::string_view head) {
  const std::size_t line_end = head.find(kLineEnd);
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    return fail(400);
  }
  const std::string_view method = request_line.substr(0, first_space);
  const std::string_view target =
      request_line.substr(first_space + 1, second_space - first_space - 1);
  const std::string_view version = request_line.substr(second_space + 1);
  if (!is_token(method) || !is_target(target)) return fail(400);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    const bool well_formed = version.size() == 8 && version.starts_with("HTTP/") &&
                             is_digit(version[5]) && version[6] == '.' && is_digit(version[7]);
    return fail(well_formed ? 505 : 400);
  }
  head_.method = method;
  head_.target = target;

  std::string_view rest =
      line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const std::size_t next = rest.find(kLineEnd);
    const std::string_view line = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
    const std::size_t colon = line.find(':');
    // A blank before the colon, or a line starting with one (an old-style continuation), is not
    // a header name.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return fail(400);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (!is_field_value(value)) return fail(400);
    std::string name = ascii_lowercase(line.substr(0, colon));
    if (is_single_header(name) && head_.header(name)) return fail(400);
    head_.headers.emplace_back(std::move(name), std::string(value));
  }

  // A chunked body would need a second framing we have no use for: the page always sends a
  // length.
  if (head_.header("transfer-encoding")) return fail(501);
  if (const auto length = head_.header("content-length")) {
    if (length->empty()) return fail(400);
    std::size_t value = 0;
    bool too_long = false;
    for (char c : *length) {
      if (!is_digit(c)) return fail(400);
      if (!too_long) value = value * 10 + static_cast<std::size_t>(c - '0');
      too_long = too_long || value > kMaxRequestLength;
    }
    if (too_long) return fail(413);
    head_.content_length = value;
  }
  return state_ = State::kNeedBody;
}

RequestReader::State RequestReader::take_body(std::string_view bytes) {
  const std::size_t wanted = head_.content_length.value_or(0);
  body_.append(bytes.substr(0, wanted - body_.size()));
  if (body_.size() == wanted) state_ = State::kComplete;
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
