// An uninstaller that never ends on its own: the page stays usable and says what runs.
import { expect, test } from '@playwright/test';
import { spawnSync } from 'node:child_process';

import { address, row } from './page';

// Whatever happens in the test, the uninstaller must not outlive it: every later test would wait
// behind it.
test.afterEach(() => {
  spawnSync('pkill', ['-f', 'stuck-uninst.exe']);
});

test('an uninstaller that waits for ever leaves the page usable and named', async ({ page }) => {
  await page.goto(address());
  await expect(page.getByText(/^共 \d+ 款软件，已选 0 款$/)).toBeVisible({ timeout: 60_000 });
  page.on('dialog', (dialog) => void dialog.accept());
  await row(page, 'Stuck Setup').getByRole('button', { name: '卸载' }).click();

  const notice = page.locator('.busy-notice');
  await expect(notice).toContainText('后台正在执行：卸载「Stuck Setup」（已', { timeout: 15_000 });
  // Other pages still open; what they ask for waits its turn, and the notice says so.
  await page.getByRole('button', { name: '启动项管理' }).click();
  await expect(page.getByRole('heading', { name: '启动项管理' })).toBeVisible();
  await expect(notice).toContainText('另有 1 项排队等待');

  // The uninstaller ends (here: killed); the uninstall answers and everything waiting runs.
  spawnSync('pkill', ['-f', 'stuck-uninst.exe']);
  await expect(notice).toHaveCount(0, { timeout: 30_000 });
  await expect(page.getByText('未发现启动项').or(page.locator('table'))).toBeVisible();
});
