// Programs installed by real installers (NSIS, Windows Installer), uninstalled from the page: the
// list the page scans right after the answer no longer has them, although NSIS's uninstaller
// exits at once and leaves the removal to a copy of itself.
import { expect, test } from '@playwright/test';
import { userInfo } from 'node:os';

import { exists } from './keldrin';
import { answerDialogs, notTheScan, address, row } from './page';

test.beforeEach(async ({ page }) => {
  await page.goto(address());
  await expect(page.getByText(/^共 \d+ 款软件，已选 0 款$/)).toBeVisible({ timeout: 60_000 });
});

const programs = [
  {
    name: 'Brightleaf Reader',
    version: '1.4.0',
    publisher: 'Brightleaf Software',
    folder: `C:\\users\\${userInfo().username}\\AppData\\Local\\Programs\\Brightleaf Reader`,
  },
  {
    name: 'Copperline Invoicing',
    version: '2.3.0',
    publisher: 'Copperline Ltd.',
    folder: 'C:\\Program Files\\Copperline Invoicing',
  },
];

for (const program of programs) {
  test(`uninstalls ${program.name}, installed by its real installer`, async ({ page }) => {
    const listed = row(page, program.name);
    await expect(listed).toContainText(program.version);
    await expect(listed).toContainText(program.publisher);
    expect(exists(program.folder)).toBe(true);

    const shown = answerDialogs(page, notTheScan);
    await listed.getByRole('button', { name: '卸载' }).click();
    await expect
      .poll(() => shown)
      .toEqual([`确定要卸载「${program.name}」吗？`, `「${program.name}」卸载完成`, `是否扫描「${program.name}」的残留？`]);
    await expect(row(page, program.name)).toHaveCount(0);
    expect(exists(program.folder)).toBe(false);
  });
}
