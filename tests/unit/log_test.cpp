// The log filter: which lines pass, and what an unusable filter falls back to.
#include "app/log.h"

#include <gtest/gtest.h>

namespace keldrin::log {
namespace {

TEST(LogFilter, Directives) {
  const struct {
    const char* filter;
    const char* target;
    Level level;
    bool shown;
  } cases[] = {
      {"info", "webview", Level::kInfo, true},
      {"info", "webview", Level::kDebug, false},
      {"warn", "http", Level::kInfo, false},
      {"debug,http=error", "http", Level::kWarn, false},  // the specific target decides
      {"debug,http=error", "http::conn", Level::kError, true},
      {"debug,http=error", "httpd", Level::kDebug, true},  // "http" is not a prefix of "httpd"
      {"http", "http", Level::kTrace, true},               // a bare target means all levels
      {"http", "webview", Level::kError, false},
      {"off", "webview", Level::kError, false},
      {" WARN , webview = trace ", "webview", Level::kTrace, true},
  };
  for (const auto& c : cases) {
    std::vector<Directive> filter;
    ASSERT_TRUE(parse_filter(c.filter, filter)) << c.filter;
    EXPECT_EQ(enabled(filter, c.target, c.level), c.shown) << c.filter << " " << c.target;
  }
}

TEST(LogFilter, UnparsableFiltersAreRefusedUnchanged) {
  for (const char* text : {"", ",", "http=loud", "=info", "a b", "web/view=info"}) {
    std::vector<Directive> filter{{"kept", Level::kWarn}};
    EXPECT_FALSE(parse_filter(text, filter)) << text;
    ASSERT_EQ(filter.size(), 1u);
    EXPECT_EQ(filter[0].target, "kept");
  }
}

TEST(LogFormat, ColourOnlyWhenAsked) {
  EXPECT_EQ(format_line("T", Level::kWarn, "webview", "no icon", false),
            "T  WARN webview: no icon\n");
  const std::string coloured = format_line("T", Level::kWarn, "webview", "no icon", true);
  EXPECT_NE(coloured.find("\x1b[33m"), std::string::npos);
  EXPECT_NE(coloured.find("no icon"), std::string::npos);
}

}  // namespace
}  // namespace keldrin::log
