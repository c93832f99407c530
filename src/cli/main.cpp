// keldrin-cli. The update settings are this build's own, fixed when it was built.
#include "cli/cli.h"
#include "update/settings.h"

int wmain(int argc, wchar_t** argv) {
  return keldrin::run_cli(argc, argv, keldrin::update::build_settings());
}
