// The dispatcher's argument decoding, with every command of the table registered with a handler
// of its real shape: each call is answered exactly once, with a result or an "invalid args" text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"

namespace {

using namespace keldrin;

// Registers a stub for each name in kNames. The braced list gives the JSON keys, one per handler
// parameter and in the same order: uninstall_software reads "entry" as a SoftwareEntry and
// "forceSilent" as a bool.
Dispatcher make_dispatcher() {
  Dispatcher d;
  d.add_inline("scan_software", {}, [] { return std::vector<SoftwareEntry>{}; });
  d.add_inline("list_software", {}, [] { return std::vector<SoftwareEntry>{}; });
  // A task in the program; inline here, so that its one answer is counted before dispatch ends.
  d.add_inline("measure_sizes", {"locations"}, [](const std::vector<std::string>& locations) {
    return std::vector<std::uint64_t>(locations.size());
  });
  // The explicit Result<UninstallResult> return type makes this command go through the
  // Result-returning path, not the plain-value one.
  d.add_inline("uninstall_software", {"entry", "forceSilent"},
               [](const SoftwareEntry& e, bool silent) -> Result<UninstallResult> {
                 return UninstallResult{e.name, true, "", silent};
               });
  d.add_inline("batch_uninstall", {"req"}, [](const BatchUninstallRequest& r) {
    return BatchUninstallResult{{}, r.entries.size(), 0, 0};
  });
  d.add_inline("scan_leftovers", {"entry"}, [](const SoftwareEntry& e) {
    return LeftoverScanResult{e.name, {}, 0};
  });
  d.add_inline("delete_leftovers", {"req"}, [](const DeleteRequest& r) {
    return DeleteResult{r.items.size(), 0, {}, {}};
  });
  d.add_inline("deep_scan_orphans", {}, [] { return std::vector<LeftoverItem>{}; });
  d.add_inline("scan_startup", {}, [] { return std::vector<StartupItem>{}; });
  // A handler that returns nothing must still give exactly one answer, and the harness checks this
  // like any other.
  d.add_inline("toggle_startup", {"req"}, [](const ToggleRequest&) {});
  d.add_inline("monitor_take_snapshot", {}, [] { return SystemSnapshot{}; });
  d.add_inline("monitor_compute_diff", {"before", "after"},
               [](const SystemSnapshot&, const SystemSnapshot&) { return SnapshotDiff{}; });
  d.add_inline("monitor_restore", {"diff"}, [](const SnapshotDiff& diff) {
    return RestoreResult{diff.added_files.size(), 0, {}};
  });
  d.add_inline("monitor_begin", {}, [] { return MonitoredInstallation{}; });
  // Copies the decoded id into the result, so the text of the answer holds input that came through
  // decoding and goes back out as JSON.
  d.add_inline("monitor_finish", {"id"}, [](const std::string& id) -> Result<InstallationChanges> {
    InstallationChanges changes;
    changes.installation.id = id;
    return changes;
  });
  d.add_inline("monitor_installations", {}, [] { return std::vector<MonitoredInstallation>{}; });
  d.add_inline(
      "monitor_installation", {"id"},
      [](const std::string&) -> Result<InstallationChanges> { return InstallationChanges{}; });
  d.add_inline("monitor_undo", {"id"},
               [](const std::string&) -> Result<RestoreResult> { return RestoreResult{}; });
  d.add_inline("monitor_forget", {"id"}, [](const std::string&) -> Result<void> { return {}; });
  d.add_inline("get_icon_base64", {"iconPath"},
               [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  d.add_inline("get_program_icon", {"iconPath"},
               [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  return d;
}

// New names go last: the committed corpus names its command by its first byte.
constexpr std::string_view kNames[] = {
    "scan_software",        "uninstall_software", "batch_uninstall",
    "scan_leftovers",       "delete_leftovers",   "deep_scan_orphans",
    "scan_startup",         "toggle_startup",     "monitor_take_snapshot",
    "monitor_compute_diff", "monitor_restore",    "get_icon_base64",
    "monitor_begin",        "monitor_finish",     "monitor_installations",
    "monitor_installation", "monitor_undo",       "monitor_forget",
    "list_software",        "measure_sizes",      "get_program_icon"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once per process and shared by every input; dispatch is called on it as const.
  static const Dispatcher dispatcher = make_dispatcher();
  // An empty input has no byte to choose a command, so it is skipped.
  if (size == 0) return 0;
  // The first byte picks the command modulo the 21 names. Byte 0 and byte 21 both pick
  // scan_software, and byte 20 picks get_program_icon. The bytes after it are the arguments' text.
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  auto args = parse_json_text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  // Text that does not parse as JSON is dropped, so only argument decoding past the parser is
  // checked.
  if (!args) return 0;
  int answers = 0;
  // Every handler here is inline, so the count is final once dispatch returns.
  const bool handled = dispatcher.dispatch(name, *args, [&](Answer answer) {
    ++answers;
    if (!answer.ok && !answer.error.starts_with("invalid args `")) __builtin_trap();
    // A result is written as JSON any reader takes back.
    if (answer.ok && !parse_json_text(answer.value_text())) __builtin_trap();
  });
  // Traps if the name is not registered, if there is no answer, or if there is more than one
  // answer.
  if (!handled || answers != 1) __builtin_trap();
  return 0;
}
