/*
 * Calls the given uninstall function on each entry in request order, turns a returned error into a
 * failed result for that entry, and counts successes and failures.
 */
#include "uninstall/batch.h"

namespace keldrin {

BatchUninstallResult batch_uninstall(const BatchUninstallRequest& request,
                                     const UninstallOne& uninstall) {
  BatchUninstallResult out;
  out.results.reserve(request.entries.size());
  for (const SoftwareEntry& entry : request.entries) {
    Result<UninstallResult> result = uninstall(entry, request.force_silent);
    if (result) {
      out.results.push_back(std::move(*result));
    } else {
      // The error's message becomes the result's message, and used_silent is false.
      out.results.push_back(UninstallResult{entry.name, false, result.error().message(), false});
    }
    if (out.results.back().success) ++out.succeeded;
  }
  out.total = out.results.size();
  // Failures are derived from the total, so succeeded plus failed always equals total.
  out.failed = out.total - out.succeeded;
  return out;
}

}  // namespace keldrin
