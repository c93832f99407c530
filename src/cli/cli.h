// keldrin-cli COMMAND [ARGS_JSON]: the command surface for scripts and fleet tools.
// ARGS_JSON is the named-argument object ("{}" when omitted, "-" reads standard input).
// Success: the result as JSON on standard output, exit 0. Failure: the error text on standard
// error, exit 1. Unknown command or wrong usage: a message, exit 2.
#pragma once

#include "update/settings.h"

namespace keldrin {

// Runs one command as the arguments say and returns the exit code. vantro_check_update asks with
// `update_settings`: keldrin-cli passes the build's own; only test programs pass others.
int run_cli(int argc, wchar_t** argv, const update::UpdateSettings& update_settings);

}  // namespace keldrin
