// Reading browser-mode requests and deciding what each may do.
#include "app/http_request.h"

#include <gtest/gtest.h>

#include <string>

#include "app/page_routing.h"

namespace keldrin::app::http {
namespace {

using State = RequestReader::State;

// The port and token that decide() compares the Host, Origin and token headers against.
constexpr std::uint16_t kPort = 8080;
// Equal to the token header in kInvoke, so that request passes the token check.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// The body is 26 bytes, newline included, matching its Content-Length. A wrong count would leave
// the reader waiting or cut the body short.
const std::string kInvoke =
    "POST /api/invoke HTTP/1.1\r\n"
    "Host: 127.0.0.1:8080\r\n"
    "Content-Type: application/json\r\n"
    "X-Keldrin-Token: 0123456789abcdef0123456789abcdef\r\n"
    "Content-Length: 26\r\n"
    "\r\n"
    "{\"kind\":\"shell\",\n\"op\":\"x\"}";

// Every split point is tried, including an empty first or second piece, so state carried between
// feeds is checked at each byte boundary of head and body.
TEST(RequestReader, ReadsTheSameRequestHoweverItIsSplit) {
  for (std::size_t split = 0; split <= kInvoke.size(); ++split) {
    RequestReader reader;
    reader.feed(std::string_view(kInvoke).substr(0, split));
    ASSERT_EQ(reader.feed(std::string_view(kInvoke).substr(split)), State::kComplete) << split;
    EXPECT_EQ(reader.head().target, "/api/invoke");
    EXPECT_EQ(reader.body(), "{\"kind\":\"shell\",\n\"op\":\"x\"}") << split;
  }
  RequestReader reader;
  std::vector<State> states;
  // Feeding one byte at a time shows the head is complete only on the final LF of the blank line.
  // At the second CR the reader still needs the head; at that LF it moves on to the body. Bytes
  // past Content-Length are not added to the body, which stays 26 bytes.
  for (char c : kInvoke + "trailing bytes") states.push_back(reader.feed(std::string_view(&c, 1)));
  EXPECT_EQ(states[kInvoke.find("\r\n\r\n") + 2], State::kNeedHead);
  EXPECT_EQ(states[kInvoke.find("\r\n\r\n") + 3], State::kNeedBody);
  EXPECT_EQ(states.back(), State::kComplete);
  EXPECT_EQ(reader.body(), "{\"kind\":\"shell\",\n\"op\":\"x\"}");
  EXPECT_EQ(reader.head().content_length, 26u);
}

// Header lookup ignores the case of names. Values are trimmed of spaces and tabs on both sides. A
// header sent empty reads as "", which differs from an absent header, and content_length stays
// empty when no length was sent.
TEST(RequestReader, HeaderNamesIgnoreCaseAndValuesLoseSurroundingBlanks) {
  RequestReader reader;
  ASSERT_EQ(reader.feed("GET /x?a=1 HTTP/1.0\r\nhOsT: \t127.0.0.1:1 \r\nX-Empty:\r\n\r\n"),
            State::kComplete);
  EXPECT_EQ(reader.head().method, "GET");
  EXPECT_EQ(reader.head().target, "/x?a=1");
  EXPECT_EQ(reader.head().header("host"), "127.0.0.1:1");
  EXPECT_EQ(reader.head().header("x-empty"), "");
  EXPECT_FALSE(reader.head().header("origin"));
  EXPECT_FALSE(reader.head().content_length);
}

// 400 marks malformed syntax and 505 a version other than 1.1. 501 marks any transfer coding,
// whatever its order relative to a length. 413 marks a length over the limit, including one too
// large for an integer.
TEST(RequestReader, RefusesWhatItCannotReadSafely) {
  const struct {
    const char* why;
    std::string raw;
    int status;
  } cases[] = {
      {"nothing but a blank line", "\r\n\r\n", 400},
      {"two blanks in the request line", "GET  / HTTP/1.1\r\n\r\n", 400},
      {"a fourth part", "GET / HTTP/1.1 x\r\n\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"a method with a bracket", "G(T / HTTP/1.1\r\n\r\n", 400},
      {"a relative target", "GET index.html HTTP/1.1\r\n\r\n", 400},
      {"an absolute target", "GET http://127.0.0.1:8080/ HTTP/1.1\r\n\r\n", 400},
      {"a control byte in the target", "GET /\x01 HTTP/1.1\r\n\r\n", 400},
      {"a raw non-ASCII target", "GET /\xC3\xA9 HTTP/1.1\r\n\r\n", 400},
      {"a misspelt version", "GET / HTTX/1.1\r\n\r\n", 400},
      {"another version", "GET / HTTP/2.0\r\n\r\n", 505},
      {"a header without colon", "GET / HTTP/1.1\r\nHost 127.0.0.1:8080\r\n\r\n", 400},
      {"a blank before the colon", "GET / HTTP/1.1\r\nHost : 127.0.0.1:8080\r\n\r\n", 400},
      {"a folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
      {"a lone CR in a value", "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", 400},
      {"lines ended by LF alone", "GET / HTTP/1.1\nHost: 127.0.0.1:8080\n\n", 400},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", 400},
      {"two tokens", "GET / HTTP/1.1\r\nX-Keldrin-Token: a\r\nX-Keldrin-Token: a\r\n\r\n", 400},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n", 400},
      {"an empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
      {"a signed length", "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\n", 400},
      {"a negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"a length with a blank", "POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", 400},
      {"a list of lengths", "POST / HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\n", 400},
      {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"a length after a transfer coding",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n", 501},
      {"a transfer coding after a length",
       "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"a body over the limit",
       "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxRequestLength + 1) + "\r\n\r\n",
       413},
      {"a length that overflows",
       "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999999\r\n\r\n", 413},
  };
  for (const auto& c : cases) {
    RequestReader reader;
    // Once failed, a reader stays failed: a valid request fed afterwards does not revive it.
    EXPECT_EQ(reader.feed(c.raw), State::kFailed) << c.why;
    EXPECT_EQ(reader.error_status(), c.status) << c.why;
    EXPECT_EQ(reader.feed("GET / HTTP/1.1\r\n\r\n"), State::kFailed) << c.why;
    // The same a byte at a time: no rule depends on where the pieces end.
    RequestReader bytewise;
    // Feeding one byte per call must reach the same state and status as one large feed.
    for (char byte : c.raw) bytewise.feed(std::string_view(&byte, 1));
    EXPECT_EQ(bytewise.state(), State::kFailed) << c.why;
    EXPECT_EQ(bytewise.error_status(), c.status) << c.why;
  }
}

TEST(RequestReader, LimitsTheHeadAndTheAnnouncedBody) {
  const std::string start = "GET / HTTP/1.1\r\nX: ";
  // Builds a head exactly `length` bytes long: the prefix, then filler, then the line end and
  // blank line (4 bytes). The test can therefore probe both sides of the limit.
  const auto head_of_length = [&](std::size_t length) {
    return start + std::string(length - start.size() - 4, 'a') + "\r\n\r\n";
  };
  // kMaxHeadLength is inclusive: a head of exactly that size, terminator included, is accepted,
  // and one byte more gives 413.
  RequestReader at_limit;
  EXPECT_EQ(at_limit.feed(head_of_length(kMaxHeadLength)), State::kComplete);

  RequestReader over_limit;
  EXPECT_EQ(over_limit.feed(head_of_length(kMaxHeadLength + 1)), State::kFailed);
  EXPECT_EQ(over_limit.error_status(), 413);

  // A head that never ends is refused once it is too long, not kept growing.
  RequestReader endless;
  // kMaxHeadLength - 1 bytes without a blank line still waits. The next byte reaches the limit
  // with no end in sight and fails at once, so buffered data cannot grow without bound.
  EXPECT_EQ(endless.feed(start + std::string(kMaxHeadLength - start.size() - 1, 'a')),
            State::kNeedHead);
  EXPECT_EQ(endless.feed("a"), State::kFailed);
  EXPECT_EQ(endless.error_status(), 413);

  // The largest body may be announced; nothing is set aside for it before it comes.
  RequestReader largest_body;
  EXPECT_EQ(largest_body.feed("POST / HTTP/1.1\r\nContent-Length: " +
                              std::to_string(kMaxRequestLength) + "\r\n\r\n{\"kind\""),
            State::kNeedBody);
  EXPECT_EQ(largest_body.body(), "{\"kind\"");
  // Capacity under 1 MiB after a short chunk shows the body buffer grows with the bytes received,
  // not with the announced length.
  EXPECT_LT(largest_body.body().capacity(), std::size_t{1} << 20);
}

TEST(Decide, ChecksHostOriginMethodPathTokenAndType) {
  const std::string own = "Host: 127.0.0.1:8080\r\n";
  const std::string token = "X-Keldrin-Token: 0123456789abcdef0123456789abcdef\r\n";
  const std::string json = "Content-Type: application/json\r\nContent-Length: 2\r\n";
  const struct {
    const char* why;
    std::string head;
    Action action;
    int status;
  } cases[] = {
      {"the page", "GET / HTTP/1.1\r\n" + own, Action::kServePage, 0},
      {"a page file by name", "GET /index.html HTTP/1.1\r\nHost: localhost:8080\r\n",
       Action::kServePage, 0},
      {"HEAD of a page file", "HEAD /assets/index-CNYZhAg2.css HTTP/1.1\r\n" + own,
       Action::kServePage, 0},
      {"a query is ignored", "GET /index.html?v=2 HTTP/1.1\r\n" + own, Action::kServePage, 0},
      {"host names ignore case", "GET / HTTP/1.1\r\nHost: LocalHost:8080\r\n", Action::kServePage,
       0},
      {"the same origin", "GET / HTTP/1.1\r\n" + own + "Origin: http://127.0.0.1:8080\r\n",
       Action::kServePage, 0},
      {"the same origin in capitals",
       "GET / HTTP/1.1\r\nHost: localhost:8080\r\nOrigin: HTTP://LOCALHOST:8080\r\n",
       Action::kServePage, 0},
      {"an unknown path", "GET /secret.txt HTTP/1.1\r\n" + own, Action::kRefuse, 404},
      {"a dotted path", "GET /assets/../index.html HTTP/1.1\r\n" + own, Action::kRefuse, 404},
      {"a parent path", "GET /../index.html HTTP/1.1\r\n" + own, Action::kRefuse, 404},
      {"an escaped path", "GET /%69ndex.html HTTP/1.1\r\n" + own, Action::kRefuse, 404},
      {"a backslash path", "GET /assets\\index-CNYZhAg2.css HTTP/1.1\r\n" + own, Action::kRefuse,
       404},
      {"the bridge with a query", "POST /api/invoke?x=1 HTTP/1.1\r\n" + own + token + json,
       Action::kRefuse, 404},
      {"posting a page file", "POST /index.html HTTP/1.1\r\n" + own, Action::kRefuse, 405},
      {"a lowercase method", "get / HTTP/1.1\r\n" + own, Action::kRefuse, 405},
      {"no Host", "GET / HTTP/1.1\r\n", Action::kRefuse, 403},
      {"a Host without port", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", Action::kRefuse, 403},
      {"another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:8081\r\n", Action::kRefuse, 403},
      {"a rebound name", "GET / HTTP/1.1\r\nHost: attacker.example:8080\r\n", Action::kRefuse, 403},
      {"a name with a trailing dot", "GET / HTTP/1.1\r\nHost: localhost.:8080\r\n", Action::kRefuse,
       403},
      {"the other loopback name as origin",
       "GET / HTTP/1.1\r\n" + own + "Origin: http://localhost:8080\r\n", Action::kRefuse, 403},
      {"an https origin", "GET / HTTP/1.1\r\n" + own + "Origin: https://127.0.0.1:8080\r\n",
       Action::kRefuse, 403},
      {"a null origin", "GET / HTTP/1.1\r\n" + own + "Origin: null\r\n", Action::kRefuse, 403},
      {"a foreign site calling",
       "POST /api/invoke HTTP/1.1\r\n" + own + token + json +
           "Origin: https://attacker.example\r\n",
       Action::kRefuse, 403},
      {"a foreign Host even with the token",
       "POST /api/invoke HTTP/1.1\r\nHost: a.example:8080\r\n" + token + json, Action::kRefuse,
       403},
      {"a call", "POST /api/invoke HTTP/1.1\r\n" + own + token + json, Action::kInvoke, 0},
      {"a call from the page",
       "POST /api/invoke HTTP/1.1\r\n" + own + "x-keldrin-TOKEN: " + std::string(kToken) +
           "\r\norigin: http://127.0.0.1:8080\r\ncontent-type: Application/JSON; charset=utf-8\r\n"
           "content-length: 2\r\n",
       Action::kInvoke, 0},
      {"getting the bridge", "GET /api/invoke HTTP/1.1\r\n" + own + token, Action::kRefuse, 405},
      {"no token", "POST /api/invoke HTTP/1.1\r\n" + own + json, Action::kRefuse, 401},
      {"an empty token", "POST /api/invoke HTTP/1.1\r\n" + own + "X-Keldrin-Token:\r\n" + json,
       Action::kRefuse, 401},
      {"a wrong token",
       "POST /api/invoke HTTP/1.1\r\n" + own + "X-Keldrin-Token: " + std::string(32, '0') + "\r\n" +
           json,
       Action::kRefuse, 401},
      {"the token in capitals",
       "POST /api/invoke HTTP/1.1\r\n" + own +
           "X-Keldrin-Token: 0123456789ABCDEF0123456789ABCDEF\r\n" + json,
       Action::kRefuse, 401},
      {"a prefix of the token",
       "POST /api/invoke HTTP/1.1\r\n" + own + "X-Keldrin-Token: 0123456789abcdef\r\n" + json,
       Action::kRefuse, 401},
      {"the token and more",
       "POST /api/invoke HTTP/1.1\r\n" + own + "X-Keldrin-Token: " + std::string(kToken) + "0\r\n" +
           json,
       Action::kRefuse, 401},
      {"the token in the query",
       "POST /api/invoke?token=" + std::string(kToken) + " HTTP/1.1\r\n" + own + json,
       Action::kRefuse, 404},
      {"a form post",
       "POST /api/invoke HTTP/1.1\r\n" + own + token +
           "Content-Type: text/plain\r\nContent-Length: 2\r\n",
       Action::kRefuse, 415},
      {"no type", "POST /api/invoke HTTP/1.1\r\n" + own + token + "Content-Length: 2\r\n",
       Action::kRefuse, 415},
      {"a type that only starts alike",
       "POST /api/invoke HTTP/1.1\r\n" + own + token +
           "Content-Type: application/jsonx\r\nContent-Length: 2\r\n",
       Action::kRefuse, 415},
      {"no length",
       "POST /api/invoke HTTP/1.1\r\n" + own + token + "Content-Type: application/json\r\n",
       Action::kRefuse, 411},
  };
  for (const auto& c : cases) {
    RequestReader reader;
    // The extra CRLF ends each head. The assertion ensures decide() only ever sees a fully parsed
    // head.
    ASSERT_NE(reader.feed(c.head + "\r\n"), State::kFailed) << c.why;
    const Decision decision = decide(reader.head(), kPort, kToken);
    EXPECT_EQ(decision.action, c.action) << c.why;
    EXPECT_EQ(decision.status, c.status) << c.why;
  }
}

// An empty server token matches an empty header under a plain comparison. decide() must therefore
// refuse every call when it has no token.
TEST(Decide, AServerWithoutTokenAcceptsNoCall) {
  RequestReader reader;
  reader.feed(
      "POST /api/invoke HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Keldrin-Token:\r\n"
      "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(decide(reader.head(), kPort, "").status, 401);
}

// Every 405 carries the methods allowed on that path, to be sent as an Allow header.
TEST(Decide, NamesTheAllowedMethodsWithEvery405) {
  RequestReader page, bridge;
  page.feed("PUT /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n");
  bridge.feed("DELETE /api/invoke HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n");
  EXPECT_EQ(decide(page.head(), kPort, kToken).allow, "GET, HEAD");
  EXPECT_EQ(decide(bridge.head(), kPort, kToken).allow, "POST");
}

// Lengths must match, so a prefix fails. A difference in the first or the last byte fails. A
// high-bit byte against a zero byte also fails.
TEST(ConstantTimeCompare, EqualOnlyWhenEveryByteAndTheLengthMatch) {
  EXPECT_TRUE(equal_constant_time("", ""));
  EXPECT_TRUE(equal_constant_time(kToken, std::string(kToken)));
  EXPECT_FALSE(equal_constant_time(kToken, "1123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(equal_constant_time(kToken, "0123456789abcdef0123456789abcdee"));
  EXPECT_FALSE(equal_constant_time(kToken, kToken.substr(1)));
  EXPECT_FALSE(equal_constant_time(std::string_view("\x80", 1), std::string_view("\0", 1)));
}

TEST(Responses, CarryTheSafetyHeaders) {
  EXPECT_EQ(format_response_head({200, "text/html; charset=utf-8", 12, true, {}}),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 12\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Security-Policy: " +
                page_content_security_policy() +
                "\r\n"
                "Connection: close\r\n"
                "\r\n");
  // The refusal body is the reason phrase itself, so Content-Length is 18, the length of "Method
  // Not Allowed". The Allow header appears because a method list was given.
  EXPECT_EQ(refusal_response(405, "GET, HEAD"),
            "HTTP/1.1 405 Method Not Allowed\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 18\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Allow: GET, HEAD\r\n"
            "Connection: close\r\n"
            "\r\n"
            "Method Not Allowed");
}

}  // namespace
}  // namespace keldrin::app::http
