// The leftover cleaner page in Chromium against the real back end (keldrin.exe under Wine).
// Cobalt Tunes and its leftovers are seeded by programs.json and used by no other test.
import { expect, test, type Page } from '@playwright/test';
import { readdirSync } from 'node:fs';
import { userInfo } from 'node:os';
import path from 'node:path';

import { buildDir, exists, hostPath } from './keldrin';
import { address } from './page';

const profile = `C:\\users\\${userInfo().username}`;
const libraryFolder = `${profile}\\AppData\\Roaming\\Cobalt Tunes`;

function backups(): string[] {
  return readdirSync(hostPath(`${profile}\\Temp`)).filter((name) => name.startsWith('keldrin_backup_'));
}

// Picks the program, scans it and selects every item found.
async function scanAndSelectAll(page: Page) {
  await page.goto(address());
  await page.getByText('残留清理', { exact: true }).click();
  const picker = page.locator('select.search-input');
  await expect(picker).toBeVisible({ timeout: 60_000 });
  await expect(picker.locator('option', { hasText: 'Cobalt Tunes v5.0.2' })).toHaveCount(1);
  await picker.selectOption('Cobalt Tunes');
  await page.getByRole('button', { name: '扫描残留' }).click();
  await expect(page.getByText('「Cobalt Tunes」残留扫描结果')).toBeVisible({ timeout: 60_000 });
  // Two folders, a key in each hive, a service, a task; the registration itself is no leftover.
  await expect(page.getByText(/^共 6 项，总大小 12\.\d MB$/)).toBeVisible();
  const rows = page.locator('tbody tr');
  await expect(rows).toHaveCount(6);
  await expect(rows.nth(0)).toContainText(libraryFolder);
  await expect(rows.nth(0).getByText('中', { exact: true })).toBeVisible(); // more than 10 MiB
  await expect(rows.nth(1)).toContainText('C:\\ProgramData\\Cobalt Audio');
  await expect(rows.nth(2)).toContainText('HKLM\\SOFTWARE\\Cobalt Tunes');
  await expect(rows.nth(3)).toContainText('HKCU\\SOFTWARE\\Cobalt Audio');
  await expect(rows.nth(4)).toContainText('SYSTEM\\CurrentControlSet\\Services\\CobaltTunesHelper');
  await expect(rows.nth(5)).toContainText('\\Cobalt Audio\\Cobalt Tunes Update');
  await expect(page.getByRole('button', { name: '删除选中 (0)' })).toBeDisabled();
  await page.getByLabel('全选').check();
  await expect(page.getByRole('button', { name: '删除选中 (6)' })).toBeEnabled();
}

test('a cancelled confirmation deletes nothing', async ({ page }) => {
  const before = backups();
  const shown: string[] = [];
  page.on('dialog', (dialog) => {
    shown.push(dialog.message());
    void dialog.dismiss();
  });
  await scanAndSelectAll(page);
  await page.getByRole('button', { name: '删除选中 (6)' }).click();
  await expect.poll(() => shown).toEqual(['确定要删除 6 项残留吗？\n注册表删除前会自动备份。']);
  await expect(page.getByText(/^已删除/)).toHaveCount(0);
  await expect(page.getByRole('button', { name: '删除选中 (6)' })).toBeEnabled();
  expect(exists(`${libraryFolder}\\library.db`)).toBe(true);
  expect(backups()).toEqual(before);
});

test('deletes the selected leftovers after backing up their keys', async ({ page }) => {
  const before = backups();
  page.on('dialog', (dialog) => void dialog.accept());
  await scanAndSelectAll(page);
  await page.getByRole('button', { name: '删除选中 (6)' }).click();
  await expect(page.getByText('已删除 6')).toBeVisible({ timeout: 60_000 });
  await expect(page.getByText(/^失败/)).toHaveCount(0);
  // No errors: the selection is emptied; the list stays until the next scan.
  await expect(page.getByRole('button', { name: '删除选中 (0)' })).toBeDisabled();
  await expect(page.locator('tbody tr')).toHaveCount(6);
  expect(exists(libraryFolder)).toBe(false);
  expect(exists('C:\\ProgramData\\Cobalt Audio')).toBe(false);
  expect(backups().length).toBe(before.length + 2);
  await page.screenshot({ path: path.join(buildDir, 'screenshots', 'leftover-cleaner.png') });
});
