// What the window's web view loads, and which web messages reach the command bridge.
#include "app/web_view_rules.h"

#include <gtest/gtest.h>

#include "app/build_config.h"
#include "app/page_routing.h"

namespace keldrin::app {
namespace {

TEST(WebViewRules, OnlyThePageOriginIsThePage) {
  const struct {
    const char* uri;
    std::optional<std::string_view> target;
  } cases[] = {
      {"https://0.0.0.1/index.html", "/index.html"},
      {"https://0.0.0.1/", "/"},
      {"https://0.0.0.1/assets/index-CnxJRrQd.js?v=1#x", "/assets/index-CnxJRrQd.js?v=1#x"},
      {"https://0.0.0.1", std::nullopt},  // no path at all
      {"https://0.0.0.1.example/index.html", std::nullopt},
      {"https://0.0.0.1@evil.example/index.html", std::nullopt},
      {"https://0.0.0.1:8443/index.html", std::nullopt},
      {"http://0.0.0.1/index.html", std::nullopt},
      {"https://0.0.0.10/index.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_request_target(c.uri), c.target) << c.uri;
    // is_page_address must agree with whether page_request_target found a target.
    EXPECT_EQ(is_page_address(c.uri), c.target.has_value()) << c.uri;
  }
}

TEST(WebViewRules, WebMessagesMustComeFromThePageAndStaySmall) {
  // The limit is inclusive: a length of kMaxRequestLength is accepted and one more is refused. The
  // sender's address must pass the same page-origin rule.
  EXPECT_TRUE(accept_web_message("https://0.0.0.1/index.html", 2));
  EXPECT_TRUE(accept_web_message("https://0.0.0.1/index.html", kMaxRequestLength));
  EXPECT_FALSE(accept_web_message("https://0.0.0.1/index.html", kMaxRequestLength + 1));
  EXPECT_FALSE(accept_web_message("https://evil.example/", 2));
  EXPECT_FALSE(accept_web_message("https://0.0.0.1.evil.example/", 2));
  EXPECT_FALSE(accept_web_message("", 2));
}

TEST(WebViewRules, PageResponsesCarryTypeAndPolicy) {
  // kMakerHost is appended after a space as the last source in connect-src.
  const std::string expected_policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: "
      "https://asset.localhost; connect-src 'self' ipc: http://ipc.localhost " +
      std::string(kMakerHost);
  EXPECT_EQ(page_content_security_policy(), expected_policy);
  // The headers are joined by '\n' with Content-Type first and no trailing newline.
  EXPECT_EQ(page_response_headers("text/html; charset=utf-8"),
            "Content-Type: text/html; charset=utf-8\nContent-Security-Policy: " + expected_policy);
}

}  // namespace
}  // namespace keldrin::app
