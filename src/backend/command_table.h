// The commands of the back end, registered once into the dispatcher every front end uses.
#pragma once

#include "commands/dispatcher.h"

namespace keldrin {

void register_commands(Dispatcher& dispatcher);

}  // namespace keldrin
