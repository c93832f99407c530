// The commands of the back end, registered once into the dispatcher every front end uses.
#pragma once

#include "commands/dispatcher.h"
#include "update/settings.h"

namespace keldrin {

// `update_settings` are what vantro_check_update asks with: the build's own
// (update::build_settings()) in the program and keldrin-cli.
void register_commands(Dispatcher& dispatcher, const update::UpdateSettings& update_settings);

}  // namespace keldrin
