// A small HTTP client over real loopback sockets, for the tests of browser mode.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace keldrin::test {

class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (started_) ::WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;

 private:
  bool started_ = false;
};

// A client connection that gives up after `silence` without a byte either way (a few seconds
// unless the answer waits for real work), so a fault cannot hang the test run.
class Client {
 public:
  explicit Client(std::uint16_t port, std::chrono::milliseconds silence = std::chrono::seconds(5))
      : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    const DWORD timeout_ms = static_cast<DWORD>(silence.count());
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      ::setsockopt(socket_, SOL_SOCKET, option, reinterpret_cast<const char*>(&timeout_ms),
                   sizeof timeout_ms);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    connected_ =
        ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::closesocket(socket_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const int n = ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Exactly `length` bytes, or fewer when the connection ends or stays silent.
  std::string receive(std::size_t length) {
    std::string out;
    char buffer[4096];
    while (out.size() < length) {
      const int n = ::recv(socket_, buffer,
                           static_cast<int>(std::min(sizeof buffer, length - out.size())), 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Everything until the server closes the connection.
  std::string receive_all() { return receive(std::string::npos); }
  // The same, or nothing when the connection is still open after the client's silence: tells a
  // server that closed from one that merely said nothing.
  std::optional<std::string> receive_until_closed() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const int n = ::recv(socket_, buffer, sizeof buffer, 0);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || ::WSAGetLastError() != WSAETIMEDOUT) {
        return out;
      } else {
        return std::nullopt;
      }
    }
  }

 private:
  SOCKET socket_;
  bool connected_ = false;
};

struct Reply {
  int status = 0;
  std::string head;
  std::string body;

  std::string header(std::string_view name) const {
    const std::regex pattern("\r\n" + std::string(name) + ": ([^\r]*)\r\n", std::regex::icase);
    std::smatch match;
    return std::regex_search(head, match, pattern) ? match[1].str() : std::string("(none)");
  }
};

inline Reply parse_reply(const std::string& raw) {
  Reply reply;
  const std::size_t end = raw.find("\r\n\r\n");
  if (!raw.starts_with("HTTP/1.1 ") || end == std::string::npos) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  reply.head = raw.substr(0, end + 2);
  reply.body = raw.substr(end + 4);
  return reply;
}

// Sends one request on a fresh connection and reads the whole reply.
inline Reply http_exchange(std::uint16_t port, std::string_view request,
                           std::chrono::milliseconds silence = std::chrono::seconds(5)) {
  Client client(port, silence);
  if (!client.connected() || !client.send(request)) return {};
  return parse_reply(client.receive_all());
}

// A page's call as the browser sends it to the server on `port`: its own Host, JSON, the token
// (none when empty), then `extra_headers` (each ending in CRLF).
inline std::string invoke_request(std::uint16_t port, std::string_view token, std::string_view body,
                                  std::string_view extra_headers = {}) {
  std::string request = "POST /api/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Type: application/json\r\n";
  if (!token.empty()) request.append("X-Keldrin-Token: ").append(token).append("\r\n");
  request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  request.append(extra_headers).append("\r\n").append(body);
  return request;
}

}  // namespace keldrin::test
