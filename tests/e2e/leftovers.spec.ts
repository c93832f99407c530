// The leftover cleaner page in Chromium against the real back end (keldrin.exe under Wine):
// uninstalling a program, then cleaning what it left. Cobalt Tunes and its leftovers are seeded
// by programs.json and used by no other test; the tests of this file run in order.
import { expect, test, type Page } from '@playwright/test';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { userInfo } from 'node:os';
import path from 'node:path';

import { buildDir, exists, hostPath, keyExists, wineStatus } from './keldrin';
import { address, answerDialogs, row } from './page';

const profile = `C:\\users\\${userInfo().username}`;
const libraryFolder = `${profile}\\AppData\\Roaming\\Cobalt Tunes`;
const installFolder = `${profile}\\AppData\\Local\\Programs\\Cobalt Tunes`;

/** Writes the key to a .reg file on this side (Wine maps Z: to the Unix root). */
const regExport = (key: string, file: string) => wineStatus('reg', 'export', key, `Z:${file.replaceAll('/', '\\')}`, '/y');

function backups(): string[] {
  return readdirSync(hostPath(`${profile}\\Temp`)).filter((name) => name.startsWith('keldrin_backup_'));
}

/** The Cobalt Tunes scan as it shows after the program is gone: what it left, and why. */
async function expectCobaltLeftovers(page: Page) {
  await expect(page.getByText('「Cobalt Tunes」残留扫描结果')).toBeVisible({ timeout: 60_000 });
  // Two data folders, its install folder with the uninstaller that could not delete itself, a key
  // in each hive, a service, a task; its registration is gone.
  await expect(page.getByText(/^共 7 项，总大小 1\d\.\d MB$/)).toBeVisible();
  const rows = page.locator('tbody tr');
  await expect(rows).toHaveCount(7);
  await expect(rows.nth(0)).toContainText(libraryFolder);
  await expect(rows.nth(0).locator('td').nth(4)).toHaveText('中'); // more than 10 MiB
  await expect(rows.nth(0).locator('td').nth(5)).toHaveText('高'); // named exactly after it
  await rows.nth(0).locator('summary').click();
  await expect(rows.nth(0).locator('details li')).toContainText('名称与程序名相同');
  await expect(rows.nth(1)).toContainText('C:\\ProgramData\\Cobalt Audio');
  await expect(rows.nth(1).locator('td').nth(5)).toHaveText('中');
  await expect(rows.nth(2)).toContainText(installFolder);
  await rows.nth(2).locator('summary').click();
  await expect(rows.nth(2).locator('details li')).toContainText('程序的安装目录');
  await expect(rows.nth(3)).toContainText('HKLM\\SOFTWARE\\Cobalt Tunes');
  await expect(rows.nth(4)).toContainText('HKCU\\SOFTWARE\\Cobalt Audio');
  await expect(rows.nth(5)).toContainText('SYSTEM\\CurrentControlSet\\Services\\CobaltTunesHelper');
  await expect(rows.nth(6)).toContainText('\\Cobalt Audio\\Cobalt Tunes Update');
  await expect(page.getByText('程序仍已安装')).toHaveCount(0);
  await expect(page.getByRole('button', { name: '删除选中 (0)' })).toBeDisabled();
  await page.getByLabel('全选').check();
  await expect(page.getByRole('button', { name: '删除选中 (7)' })).toBeEnabled();
}

const uninstalledOption = (page: Page) =>
  page.locator('select.search-input optgroup[label="已通过克德林卸载的软件"] option', { hasText: 'Cobalt Tunes' });

// The journey an uninstaller is chosen for: the program's own uninstaller, then its leftovers.
test('after an uninstall its leftover scan is offered; a cancelled deletion deletes nothing', async ({ page }) => {
  const before = backups();
  const shown = answerDialogs(page, (message) => !message.startsWith('确定要删除'));
  await page.goto(address());
  await row(page, 'Cobalt Tunes').getByRole('button', { name: '卸载' }).click();
  await expectCobaltLeftovers(page);
  expect(shown.slice(0, 3)).toEqual(['确定要卸载「Cobalt Tunes」吗？', '「Cobalt Tunes」卸载完成', '是否扫描「Cobalt Tunes」的残留？']);
  await expect(page.getByRole('heading', { name: '残留清理' })).toBeVisible();
  await expect(uninstalledOption(page)).toHaveCount(1);

  await page.getByRole('button', { name: '删除选中 (7)' }).click();
  await expect.poll(() => shown.at(-1)).toBe('确定要删除 7 项残留吗？\n注册表删除前会自动备份。');
  await expect(page.getByText(/^已删除/)).toHaveCount(0);
  await expect(page.getByRole('button', { name: '删除选中 (7)' })).toBeEnabled();
  expect(exists(`${libraryFolder}\\library.db`)).toBe(true);
  expect(backups()).toEqual(before);
});

test('deletes the leftovers after backing up their keys, restores a backup, and forgets the program', async ({ page }) => {
  const before = backups();
  const key = 'HKCU\\SOFTWARE\\Cobalt Audio';
  const exported = path.join(buildDir, 'e2e-results', 'cobalt-audio.reg');
  const restored = path.join(buildDir, 'e2e-results', 'cobalt-audio-restored.reg');
  mkdirSync(path.dirname(exported), { recursive: true });
  expect(regExport(key, exported)).toBe(0);
  page.on('dialog', (dialog) => void dialog.accept());
  await page.goto(address());
  await page.getByText('残留清理', { exact: true }).click();
  await expect(uninstalledOption(page)).toHaveCount(1, { timeout: 60_000 });
  await page.locator('select.search-input').selectOption({ label: await uninstalledOption(page).innerText() });
  await page.getByRole('button', { name: '扫描残留' }).click();
  await expectCobaltLeftovers(page);
  await page.getByRole('button', { name: '删除选中 (7)' }).click();
  await expect(page.getByText('已删除 7')).toBeVisible({ timeout: 60_000 });
  await expect(page.getByText(/^失败/)).toHaveCount(0);
  // No errors: the selection is emptied; the list stays until the next scan.
  await expect(page.getByRole('button', { name: '删除选中 (0)' })).toBeDisabled();
  await expect(page.locator('tbody tr')).toHaveCount(7);
  expect(exists(libraryFolder)).toBe(false);
  expect(exists('C:\\ProgramData\\Cobalt Audio')).toBe(false);
  expect(exists(installFolder)).toBe(false);
  expect(backups().length).toBe(before.length + 2);
  // Its leftovers are cleaned: the program leaves the list of uninstalled programs.
  await expect(uninstalledOption(page)).toHaveCount(0);
  await page.screenshot({ path: path.join(buildDir, 'screenshots', 'leftover-cleaner.png') });

  // Each backup is listed with where it is, and brings its key back as it was.
  const lines = page.locator('.backup-line');
  await expect(lines).toHaveCount(2);
  expect(keyExists(key)).toBe(false);
  for (let i = 0; i < 2; ++i) {
    await lines.nth(i).getByRole('button', { name: '恢复' }).click();
    await expect(lines.nth(i).getByRole('button', { name: '已恢复' })).toBeDisabled();
  }
  expect(regExport(key, restored)).toBe(0);
  expect(readFileSync(restored)).toEqual(readFileSync(exported));
});
