// The difference of two snapshots.
#include "monitor/diff.h"

#include <gtest/gtest.h>

namespace keldrin {
namespace {

// Each case gives two snapshots and the difference compute_diff must return: only entries the
// later snapshot holds and the earlier lacks, kept in the later snapshot's order. Names match
// ignoring case, including Ä against ä, so renaming C:\acme to C:\Acme adds only new.txt.
TEST(MonitorDiff, ListsWhatOnlyTheLaterSnapshotHolds) {
  const struct {
    const char* what;
    // A snapshot is brace-built from file paths, then registry keys, and the diff holds the same
    // two lists; text among files before but among keys after counts as an added key.
    SystemSnapshot before;
    SystemSnapshot after;
    SnapshotDiff diff;
  } cases[] = {
      {"identical snapshots",
       {{"\\\\?\\C:\\a"}, {"SOFTWARE\\A"}},
       {{"\\\\?\\C:\\a"}, {"SOFTWARE\\A"}},
       {}},
      {"an entry the installer removed is no addition",
       {{"\\\\?\\C:\\old", "\\\\?\\C:\\a"}, {"SOFTWARE\\Old"}},
       {{"\\\\?\\C:\\a"}, {}},
       {}},
      {"additions in the later snapshot's order",
       {{"\\\\?\\C:\\a"}, {"SOFTWARE\\A"}},
       {{"\\\\?\\C:\\z", "\\\\?\\C:\\a", "\\\\?\\C:\\b"}, {"SOFTWARE\\B", "SOFTWARE\\A"}},
       {{"\\\\?\\C:\\z", "\\\\?\\C:\\b"}, {"SOFTWARE\\B"}}},
      // Undoing would have deleted the file that was there before the folder was renamed.
      {"a name whose case alone changed is no addition",
       {{"\\\\?\\C:\\acme", "\\\\?\\C:\\acme\\data.txt"},
        {"SOFTWARE\\App", "SOFTWARE\\\u00C4rger"}},
       {{"\\\\?\\C:\\Acme", "\\\\?\\C:\\Acme\\data.txt", "\\\\?\\C:\\Acme\\new.txt"},
        {"SOFTWARE\\APP", "SOFTWARE\\\u00E4rger", "SOFTWARE\\Apps"}},
       {{"\\\\?\\C:\\Acme\\new.txt"}, {"SOFTWARE\\Apps"}}},
      {"files and keys are compared apart",
       {{"SOFTWARE\\X"}, {}},
       {{}, {"SOFTWARE\\X"}},
       {{}, {"SOFTWARE\\X"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compute_diff(c.before, c.after), c.diff) << c.what;
  }
}

}  // namespace
}  // namespace keldrin
