// keldrin.exe. The update settings are this build's own, fixed when it was built: nothing from
// outside the executable can point the update check elsewhere or let it use plain HTTP.
#include <windows.h>

#include "app/program.h"
#include "update/settings.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return keldrin::app::run_program(keldrin::update::build_settings());
}
