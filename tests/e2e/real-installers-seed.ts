// Programs installed in the tests' prefix by their real installers (tests/fixtures/installers):
// an NSIS program and a Windows Installer product. The NSIS program's registered command gets its
// own silent switch, which answers its confirmation: nothing may click it here.
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildDir, prefix, runWindows } from './keldrin';

const here = path.dirname(fileURLToPath(import.meta.url));

export function seedRealInstallers(): void {
  // Wine starts its desktop process for the first program that needs one, with that program's
  // standard handles: let it be this one rather than an installer (cmd needs no desktop).
  runWindows('rundll32.exe', [], { quiet: true });
  copyFileSync(path.join(here, 'real-installers.json'), path.join(prefix, 'drive_c', 'e2e-real-installers.json'));
  runWindows(path.join(buildDir, 'keldrin-demo-seed.exe'), ['C:\\e2e-real-installers.json']);
}
