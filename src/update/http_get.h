// Fetching over HTTPS with WinHTTP, for the update check and the installer download.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace keldrin::update {

struct FetchOptions {
  bool allow_http = false;       // plain HTTP for the address itself (redirects: never)
  std::uint64_t max_length = 0;  // more bytes than this end the transfer with an error
  std::string user_agent;
  // The longest wait for the answer's head, and for each piece of its body.
  std::chrono::milliseconds receive_timeout{30'000};
};

// Where a fetched body goes, piece by piece; an error ends the transfer with that error.
using BodySink = std::function<Expected<void, std::string>(std::span<const std::uint8_t>)>;

// GETs `url` and hands the body of a 200 answer to `sink`. Connecting, resolving, sending, the
// wait for the answer's head and each wait for data have time limits. Redirects are followed only
// to HTTPS addresses, at most five. Certificates are checked as the system checks them. A refusal
// says what failed, for the user.
Expected<void, std::string> http_get(std::string_view url, const FetchOptions& options,
                                     const BodySink& sink);

}  // namespace keldrin::update
