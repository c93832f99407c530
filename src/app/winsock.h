// Owners for Winsock: the process's use of it, and sockets. Browser mode's server and its tests
// share them.
#pragma once

#include <windows.h>

#include <winsock2.h>
#include <chrono>

#include "system/handles.h"
#include "system/os_error.h"

namespace keldrin::app {

// Socket events are only hints: Wine does not always signal them again after a call that would
// have blocked, so every wait on one also ends after this long and the call is tried again.
inline constexpr std::chrono::milliseconds kSocketPollInterval{100};

struct SocketTraits {
  static SOCKET invalid() { return INVALID_SOCKET; }
  static bool valid(SOCKET s) { return s != INVALID_SOCKET; }
  static void close(SOCKET s) { ::closesocket(s); }
};
using UniqueSocket = sys::UniqueResource<SOCKET, SocketTraits>;

// Winsock is counted per process: every successful WSAStartup needs its WSACleanup.
class WinsockSession {
 public:
  WinsockSession() = default;
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  ~WinsockSession() {
    if (started_) ::WSACleanup();
  }
  int start() {
    WSADATA data;
    const int error = ::WSAStartup(MAKEWORD(2, 2), &data);
    started_ = error == 0;
    return error;
  }

 private:
  bool started_ = false;
};

// The calling thread's last Winsock error.
inline sys::OsError socket_error() {
  return sys::OsError{static_cast<std::uint32_t>(::WSAGetLastError())};
}

inline sys::UniqueHandle create_event(bool manual_reset) {
  return sys::UniqueHandle(::CreateEventW(nullptr, manual_reset, FALSE, nullptr));
}

}  // namespace keldrin::app
