import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { buildDir, seedPrefix, startKeldrin, stopPrefix } from './keldrin';
import { seedRealInstallers } from './real-installers-seed';

export default async function globalSetup(): Promise<() => Promise<void>> {
  seedPrefix();
  seedRealInstallers();
  const { child, address } = await startKeldrin();
  // The tests read the address from here (they run in other processes).
  writeFileSync(path.join(buildDir, 'e2e-address.txt'), address);
  process.env.KELDRIN_ADDRESS = address;
  return async () => {
    child.kill();
    stopPrefix();
  };
}
