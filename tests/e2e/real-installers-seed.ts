// Programs installed in the tests' prefix by their real installers (tests/fixtures/installers):
// an NSIS program and a Windows Installer product. The NSIS program's registered command gets its
// own silent switch, which answers its confirmation: nothing may click it here.
import { spawnSync } from 'node:child_process';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildDir, prefix, wineEnv } from './keldrin';

const here = path.dirname(fileURLToPath(import.meta.url));

function wine(args: string[]): void {
  const result = spawnSync('/usr/lib/wine/wine64', args, {
    env: wineEnv,
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  if (result.status !== 0) throw new Error(`wine ${args.join(' ')} failed with ${result.status}`);
}

export function seedRealInstallers(): void {
  // Wine starts its desktop process for the first program that needs one, with that program's
  // standard handles: let it be this one rather than an installer.
  wine(['cmd', '/c', 'exit']);
  copyFileSync(path.join(here, 'real-installers.json'), path.join(prefix, 'drive_c', 'e2e-real-installers.json'));
  wine([path.join(buildDir, 'keldrin-demo-seed.exe'), 'C:\\e2e-real-installers.json']);
}
