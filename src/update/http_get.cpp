/*
 * Downloads one address over WinHTTP, following redirects itself, and passes the body to the
 * caller's sink chunk by chunk. http_get opens a session with fixed time-outs and TLS 1.2 as the
 * lowest protocol. For each hop it checks the scheme, splits the address with crack, sends a GET
 * with WinHTTP's own redirect following turned off, and reads the status. A 301, 302, 303, 307 or
 * 308 resolves Location against the current address and loops; 200 hands over to read_body, which
 * enforces max_length and any declared Content-Length; any other status is an error.
 */
#include "update/http_get.h"

#include <windows.h>
#include <shlwapi.h>
#include <winhttp.h>

#include <charconv>
#include <optional>
#include <vector>

#include "system/handles.h"
#include "system/os_error.h"
#include "system/wide.h"
#include "update/settings.h"

namespace keldrin::update {
namespace {

constexpr int kResolveTimeoutMs = 15'000;
constexpr int kConnectTimeoutMs = 15'000;
constexpr int kSendTimeoutMs = 30'000;
// Checked when another redirect arrives with redirects already at this value, so five redirects
// are followed and a sixth fails.
constexpr int kMaxRedirects = 5;
// Bytes asked for per WinHttpReadData call; the sink gets spans of at most this size.
constexpr std::size_t kReadChunk = 64 * 1024;

// Lets sys::UniqueResource close WinHTTP handles. Request and connection are released at the end
// of each hop, request first, while the session lasts for the whole download.
struct InternetTraits {
  static HINTERNET invalid() { return nullptr; }
  static bool valid(HINTERNET h) { return h != nullptr; }
  static void close(HINTERNET h) { ::WinHttpCloseHandle(h); }
};
using UniqueInternet = sys::UniqueResource<HINTERNET, InternetTraits>;

// WinHTTP's own codes have their texts in winhttp.dll, which Wine lacks; the common ones get a
// plain description here. Wine's WinHTTP passes a socket's time-out on as Winsock's code.
std::string describe(DWORD code) {
  // Codes outside this list fall back to the system's own message text.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return "等待服务器超时 (os error " + std::to_string(code) + ")";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "无法解析服务器名称 (os error " + std::to_string(code) + ")";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "无法连接服务器 (os error " + std::to_string(code) + ")";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "连接中断 (os error " + std::to_string(code) + ")";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "安全连接失败(证书或 TLS 错误) (os error " + std::to_string(code) + ")";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "服务器应答无效 (os error " + std::to_string(code) + ")";
    default:
      return sys::os_error_text(code);
  }
}

// Every network failure message names the address that was being requested at that moment.
std::string failure(std::string_view url, DWORD code) {
  return "请求 " + std::string(url) + " 失败: " + describe(code);
}

struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path_and_query;
};

std::optional<Target> crack(std::string_view url) {
  const std::wstring wide = sys::to_wide(url);
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  // Lengths of -1 make WinHttpCrackUrl point into `wide` rather than copy, so the assigns below
  // must happen while `wide` is alive.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  // Only http and https with a non-empty host are accepted.
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP) ||
      parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  Target target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  // nPort holds the scheme's default port when the address gives none.
  target.port = parts.nPort;
  target.path_and_query.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  std::wstring_view extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  target.path_and_query.append(extra.substr(0, extra.find(L'#')));  // a fragment is not sent
  if (target.path_and_query.empty() || target.path_and_query[0] != L'/') {
    target.path_and_query.insert(0, L"/");
  }
  return target;
}

std::optional<std::wstring> header_text(HINTERNET request, DWORD query) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  // The first call, made without a buffer, only learns the size; any other error, such as a
  // missing header, means there is nothing to read.
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  // The size is in bytes; one extra character leaves room for the terminator.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  // After a successful call, size counts the bytes without the terminator, so this trims the
  // string to the header's text.
  text.resize(size / sizeof(wchar_t));
  return text;
}

// A redirect's target against the address that answered with it (it may be relative).
std::optional<std::string> combine(std::string_view base, const std::wstring& location) {
  const std::wstring wide_base = sys::to_wide(base);
  // A first guess at the size; a second attempt below uses the length the call asks for.
  std::wstring combined(wide_base.size() + location.size() + 16, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD length = static_cast<DWORD>(combined.size());
    const HRESULT result =
        ::UrlCombineW(wide_base.c_str(), location.c_str(), combined.data(), &length, 0);
    if (SUCCEEDED(result)) {
      // On success, length counts the characters written without the terminator.
      combined.resize(length);
      return sys::from_wide(combined);
    }
    // E_POINTER reports a buffer too small, with the needed length left in length, which the one
    // retry uses; any other failure ends with nothing.
    if (result != E_POINTER) return std::nullopt;
    combined.resize(length + 1);
  }
  return std::nullopt;
}

HINTERNET open_session(const FetchOptions& options) {
  const std::wstring agent = sys::to_wide(options.user_agent);
  HINTERNET session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {  // systems before Windows 8.1 (and Wine) know only the fixed settings
    session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (session == nullptr) return nullptr;
  // count() goes straight into WinHTTP's millisecond parameters, both here and for the answer's
  // head below.
  const int receive_ms = static_cast<int>(options.receive_timeout.count());
  ::WinHttpSetTimeouts(session, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, receive_ms);
  // The wait for the answer's head has a limit of its own, which WinHttpSetTimeouts leaves alone:
  // 90 s on Windows, none at all under Wine, where a server that takes the request and never
  // answers kept the update check waiting for ever.
  DWORD head_ms = static_cast<DWORD>(receive_ms);
  ::WinHttpSetOption(session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);
  // TLS 1.2 at least; systems that do not know 1.3 refuse that flag, so 1.2 alone is the fallback.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  // If even TLS 1.2 alone is refused, the session keeps WinHTTP's own protocol choice.
  if (!::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  return session;
}

Expected<void, std::string> read_body(HINTERNET request, std::string_view url,
                                      const FetchOptions& options, const BodySink& sink) {
  // Built once, because it serves both the declared-length check and the running-total check.
  const std::string too_long =
      "下载内容超过 " + std::to_string(options.max_length) + " 字节的上限: " + std::string(url);
  std::optional<std::uint64_t> declared;
  // Content-Length counts only when the whole header is digits: "1024" gives 1024, while "12abc"
  // is ignored and only the running total limits the body.
  if (const auto text = header_text(request, WINHTTP_QUERY_CONTENT_LENGTH)) {
    const std::string digits = sys::from_wide(*text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc() && end == digits.data() + digits.size()) declared = value;
  }
  // Refused before any byte is read or handed to the sink.
  if (declared && *declared > options.max_length) return unexpected(too_long);

  std::vector<std::uint8_t> buffer(kReadChunk);
  std::uint64_t total = 0;
  for (;;) {
    DWORD read = 0;
    if (!::WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      return unexpected(failure(url, ::GetLastError()));
    }
    if (read == 0) break;
    total += read;
    // Checked before the sink is called, so the sink never receives bytes beyond max_length; with
    // a limit of 100, the first 64 KiB chunk already fails.
    if (total > options.max_length) return unexpected(too_long);
    // A sink error stops the download and is returned unchanged.
    if (auto stored = sink(std::span(buffer.data(), read)); !stored) return stored;
  }
  // A body shorter or longer than its declared length fails even though the sink has already
  // stored every chunk.
  if (declared && total != *declared) {
    return unexpected("下载不完整: 收到 " + std::to_string(total) + " 字节, 应为 " +
                      std::to_string(*declared) + " 字节: " + std::string(url));
  }
  return {};
}

}  // namespace

Expected<void, std::string> http_get(std::string_view url, const FetchOptions& options,
                                     const BodySink& sink) {
  UniqueInternet session(open_session(options));
  // GetLastError still holds the code of the last failed WinHttpOpen.
  if (!session) return unexpected(failure(url, ::GetLastError()));

  std::string current(url);
  for (int redirects = 0;; ++redirects) {
    // From the second hop on, scheme_allowed is asked with HTTP refused, whatever
    // options.allow_http says; the first hop follows the options.
    if (redirects > 0 && !scheme_allowed(current, false)) {
      return unexpected("拒绝重定向到非 HTTPS 地址: " + current);
    }
    if (!scheme_allowed(current, options.allow_http)) {
      return unexpected("只允许 HTTPS 地址: " + current);
    }
    const std::optional<Target> target = crack(current);
    if (!target) return unexpected("地址无效: " + current);

    // A new connection for each hop, because a redirect may name another host or port.
    UniqueInternet connection(
        ::WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
    if (!connection) return unexpected(failure(current, ::GetLastError()));
    UniqueInternet request(::WinHttpOpenRequest(
        connection.get(), L"GET", target->path_and_query.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return unexpected(failure(current, ::GetLastError()));
    // Redirects are ours to judge: WinHTTP would follow one from HTTP to HTTP.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy,
                            sizeof policy) ||
        !::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr)) {
      return unexpected(failure(current, ::GetLastError()));
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD, not as text.
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
      return unexpected(failure(current, ::GetLastError()));
    }
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      if (redirects == kMaxRedirects) return unexpected("重定向次数过多: " + std::string(url));
      const auto location = header_text(request.get(), WINHTTP_QUERY_LOCATION);
      const auto next = location ? combine(current, *location) : std::nullopt;
      if (!next) return unexpected("重定向没有有效的目标地址: " + current);
      current = *next;
      continue;
    }
    // Only 200 leads to the body; other 2xx answers such as 204 or 206 are errors too.
    if (status != 200) {
      return unexpected("服务器应答 HTTP " + std::to_string(status) + ": " + current);
    }
    // Errors in the body are reported against the final address after any redirects.
    return read_body(request.get(), current, options, sink);
  }
}

}  // namespace keldrin::update
