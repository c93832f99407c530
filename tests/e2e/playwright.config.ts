import { defineConfig } from '@playwright/test';
import path from 'node:path';

import { buildDir } from './keldrin';

export default defineConfig({
  testDir: '.',
  testMatch: '*.spec.ts',
  // One keldrin.exe serves every test, and the tests change what it lists: one at a time, in order.
  workers: 1,
  fullyParallel: false,
  retries: 0,
  // Each test ends after this long, naming itself and the step it was waiting in; the whole run
  // after the second limit. Every test here takes seconds.
  timeout: 90_000,
  globalTimeout: 600_000,
  reporter: [['list']],
  outputDir: path.join(buildDir, 'e2e-results'),
  globalSetup: './global-setup.ts',
  use: {
    viewport: { width: 1000, height: 680 },
    locale: 'zh-CN',
    launchOptions: {
      // Debian's Chromium: test tools never download a browser of their own here.
      executablePath: process.env.KELDRIN_CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
});
