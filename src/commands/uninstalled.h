// The programs uninstalled through Keldrin, newest first, kept in a small file under the user's
// local application data so that their leftovers can be cleaned after the program is gone from
// the installed list. A record leaves once its leftovers were cleaned or the user removes it.
#pragma once

#include <string>
#include <vector>

#include "commands/records.h"

namespace keldrin {

// Newest first; empty when nothing was recorded or the file cannot be read.
std::vector<UninstalledProgram> list_uninstalled();

// Adds the program in front (an earlier record of the same registration goes); the list keeps
// the 200 newest. Nothing is lost when the file cannot be written: the uninstall stands.
void remember_uninstalled(const SoftwareEntry& entry);

// Removes the record with this id; one that is not there is removed already.
void forget_uninstalled(const std::string& id);

}  // namespace keldrin
