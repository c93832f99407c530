// Several programs in one request, strictly one after the other.
#pragma once

#include <functional>

#include "commands/app_error.h"
#include "commands/records.h"

namespace keldrin {

using UninstallOne = std::function<Result<UninstallResult>(const SoftwareEntry&, bool)>;

// One result per entry in order; an error of one entry becomes its failed result and the batch
// goes on. The next entry starts only after the previous one has returned.
BatchUninstallResult batch_uninstall(const BatchUninstallRequest& request,
                                     const UninstallOne& uninstall);

}  // namespace keldrin
