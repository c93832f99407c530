// Which request targets name an embedded page file: only the six paths, exactly.
#include "app/page_routing.h"

#include <gtest/gtest.h>

namespace keldrin::app {
namespace {

// route_page drops a query or fragment, maps "/" to "/index.html", and otherwise needs an exact
// match; a dot segment, doubled slash, other case, percent escape, backslash or unlisted file
// gives no route.
TEST(PageRouting, Targets) {
  const struct {
    const char* target;
    const char* path;  // nullptr: no file
  } cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html?x=1#token=ab", "/index.html"},
      {"/?v=2", "/index.html"},
      {"/assets/index-CnxJRrQd.js", "/assets/index-CnxJRrQd.js"},
      {"/assets/keldrin-BnX5Hng5.png?cache=0", "/assets/keldrin-BnX5Hng5.png"},
      {"/assets/../index.html", nullptr},
      {"/assets/./index-CnxJRrQd.js", nullptr},
      {"//index.html", nullptr},
      {"/INDEX.HTML", nullptr},
      {"/index%2Ehtml", nullptr},
      {"\\index.html", nullptr},
      {"/assets/", nullptr},
      {"/favicon.ico", nullptr},
      {"index.html", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto route = route_page(c.target);
    // A null expected path requires an empty result.
    if (c.path == nullptr) {
      EXPECT_FALSE(route) << c.target;
    } else {
      // ASSERT_TRUE ends the test before an empty route would be dereferenced on the next line.
      ASSERT_TRUE(route) << c.target;
      EXPECT_EQ(route->path, c.path);
    }
  }
}

}  // namespace
}  // namespace keldrin::app
