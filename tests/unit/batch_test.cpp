// A batch handles every entry in order, whatever happens to the one before.
#include "uninstall/batch.h"

#include <gtest/gtest.h>

#include "commands/json_encode.h"
#include "commands/wire.h"

namespace keldrin {
namespace {

// Only the name is set; the fake below chooses each outcome by name alone.
SoftwareEntry entry(const char* name) {
  SoftwareEntry e;
  e.name = name;
  return e;
}

TEST(BatchUninstall, ErrorsBecomeFailedRowsAndTheBatchGoesOn) {
  std::vector<std::string> order;
  bool silent_seen = false;
  // Records call order and whether force_silent ever arrived; "B" yields an error, "C" a failed
  // row, any other name success.
  const UninstallOne fake = [&](const SoftwareEntry& e,
                                bool force_silent) -> Result<UninstallResult> {
    order.push_back(e.name);
    silent_seen |= force_silent;
    if (e.name == "B") return unexpected(AppError::other("未知注册表 hive"));
    if (e.name == "C") return UninstallResult{"C", false, "卸载程序返回非零状态", false};
    return UninstallResult{e.name, true, "卸载完成", false};
  };
  // "A" appears twice and is handled twice, so duplicates are not merged; true here is the flag
  // the fake must see.
  const BatchUninstallResult r =
      batch_uninstall({{entry("A"), entry("B"), entry("C"), entry("A")}, true}, fake);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "A"}));
  EXPECT_TRUE(silent_seen);
  ASSERT_EQ(r.results.size(), 4u);
  // An error becomes a failed row carrying the entry's name and the error text.
  EXPECT_EQ(r.results[1], (UninstallResult{"B", false, "未知注册表 hive", false}));
  EXPECT_EQ(r.total, 4u);
  // Both "A" rows succeed; "B" (error) and "C" (failure) count as failed.
  EXPECT_EQ(r.succeeded, 2u);
  EXPECT_EQ(r.failed, 2u);
}

TEST(BatchUninstall, EmptyBatch) {
  // Any call fails the test; the default result only satisfies the return type.
  const BatchUninstallResult r = batch_uninstall({{}, false}, [](const SoftwareEntry&, bool) {
    ADD_FAILURE() << "nothing to uninstall";
    return Result<UninstallResult>(UninstallResult{});
  });
  EXPECT_TRUE(r.results.empty());
  EXPECT_EQ(r.total + r.succeeded + r.failed, 0u);
  EXPECT_EQ(json::serialize(to_json(r)), R"({"results":[],"total":0,"succeeded":0,"failed":0})");
}

}  // namespace
}  // namespace keldrin
