// The startup manager page in Chromium against the real back end (keldrin.exe under Wine), on the
// startup items the demo seeder makes (tests/fixtures/demo_startup.cpp).
import { expect, test, type Page } from '@playwright/test';
import path from 'node:path';

import { buildDir } from './keldrin';
import { acceptDialogs, address } from './page';

function row(page: Page, name: string) {
  return page.locator('tbody tr').filter({ has: page.locator('td:first-child', { hasText: name }) });
}

/** Counts the page's scans, so a test can tell that a toggle did not load the list again. */
function countScans(page: Page): { count: number } {
  const scans = { count: 0 };
  page.on('request', (request) => {
    if (request.url().endsWith('/api/invoke') && request.postData()?.includes('"scan_startup"')) scans.count += 1;
  });
  return scans;
}

async function openStartupPage(page: Page) {
  await page.goto(address());
  await page.getByRole('button', { name: '启动项管理' }).click();
  await expect(row(page, 'HarborMail')).toBeVisible({ timeout: 60_000 });
}

test('lists startup items of every kind and filters them by source', async ({ page }) => {
  await openStartupPage(page);
  await expect(row(page, 'OrbitSync')).toContainText('"%LOCALAPPDATA%\\Programs\\Orbit Sync\\orbit.exe" --background');
  await expect(row(page, '青松输入法')).toContainText('已启用');
  // Switched off through Windows' own settings, and earlier in Keldrin.
  await expect(row(page, 'KiteTerminal')).toContainText('已禁用');
  await expect(row(page, 'RealtekHDAudio').getByRole('button', { name: '启用' })).toBeVisible();
  // Harbor Mail is not installed in this prefix; Wine's own services are.
  await expect(row(page, 'HarborMail').locator('td').first()).toHaveText('HarborMail文件不存在');
  await expect(row(page, 'PlugPlay').locator('td').first()).toHaveText('PlugPlay');
  const helper = row(page, 'PixelForgeHelper').locator('td').nth(2);
  await expect(helper).toHaveAttribute(
    'title',
    '"C:\\Program Files (x86)\\PixelForge Studio\\pfhelper.exe" -silent -no-splash -watch "%USERPROFILE%\\Pictures\\PixelForge"',
  );
  await page.screenshot({ path: path.join(buildDir, 'screenshots', 'startup.png') });
  // A long command takes the width the other columns leave (it was cut at 400 px beside empty
  // space), and is cut, never the row's button, down to the window's smallest width.
  await page.setViewportSize({ width: 1280, height: 800 });
  const command = row(page, 'PixelForgeHelper').locator('.command-text');
  const tableWidth = (await page.locator('table').boundingBox())!.width;
  expect((await command.boundingBox())!.width).toBeGreaterThan(tableWidth / 2);
  for (const width of [1000, 800]) {
    await page.setViewportSize({ width, height: 560 });
    await expect(row(page, 'PixelForgeHelper').getByRole('button', { name: '禁用' })).toBeInViewport({ ratio: 1 });
  }
  await page.setViewportSize({ width: 1000, height: 680 });

  const filter = page.locator('select.search-input');
  await filter.selectOption('startup_folder');
  await expect(page.locator('tbody tr')).toHaveCount(2);
  await expect(row(page, 'Lumen Notes.lnk')).toContainText('已启用');
  await expect(row(page, 'Legacy Viewer.lnk')).toContainText('已禁用');
  await expect(page.locator('tbody .badge-free')).toHaveText(['启动文件夹', '启动文件夹']);

  await filter.selectOption('service');
  await expect(row(page, 'NorthwindBackup')).toContainText('Northwind Backup\\nwbackup-svc.exe');
  await expect(row(page, 'HarborMail')).toHaveCount(0);
  for (const badge of await page.locator('tbody .badge-free').allTextContents()) expect(badge).toBe('服务');

  await filter.selectOption('registry');
  await expect(row(page, 'HarborMail')).toBeVisible();
  await expect(row(page, 'NorthwindBackup')).toHaveCount(0);
  await expect(row(page, 'Lumen Notes.lnk')).toHaveCount(0);

  await filter.selectOption('');
  await expect(row(page, 'Lumen Notes.lnk')).toBeVisible();
  await expect(row(page, 'NorthwindBackup')).toBeVisible();
});

test('switches items off and on without loading the list again, and the change holds', async ({ page }) => {
  const scans = countScans(page);
  await openStartupPage(page);

  const harbor = row(page, 'HarborMail');
  await harbor.getByRole('button', { name: '禁用' }).click();
  await expect(harbor).toContainText('已禁用');
  await harbor.getByRole('button', { name: '启用' }).click();
  await expect(harbor).toContainText('已启用');
  await expect(harbor.getByRole('button', { name: '禁用' })).toBeVisible();

  // Switching on clears the mark of Windows' own settings.
  const kite = row(page, 'KiteTerminal');
  await kite.getByRole('button', { name: '启用' }).click();
  await expect(kite).toContainText('已启用');
  const notes = row(page, 'Lumen Notes.lnk');
  await notes.getByRole('button', { name: '禁用' }).click();
  await expect(notes).toContainText('已禁用');
  expect(scans.count).toBe(1);

  // A fresh scan shows what the toggles did.
  await page.getByRole('button', { name: '刷新' }).click();
  await expect.poll(() => scans.count).toBe(2);
  await expect(harbor).toContainText('已启用');
  await expect(kite).toContainText('已启用');
  await expect(notes).toContainText('已禁用');
  await expect(notes).toHaveCount(1);
  await expect(notes).toContainText('Startup\\Disabled\\Lumen Notes.lnk');

  // What was switched off in an earlier run comes back after the rescan too.
  await notes.getByRole('button', { name: '启用' }).click();
  await expect(notes).toContainText('已启用');
  await page.getByRole('button', { name: '刷新' }).click();
  await expect.poll(() => scans.count).toBe(3);
  await expect(notes).toContainText('已启用');
  await expect(notes).not.toContainText('Disabled');
});

test('a refused toggle shows its message and leaves the item as it was', async ({ page }) => {
  const shown = acceptDialogs(page);
  await openStartupPage(page);
  const service = row(page, 'NorthwindBackup');
  await service.getByRole('button', { name: '禁用' }).click();
  await expect
    .poll(() => shown)
    .toEqual(['操作失败: 禁用启动项失败: 服务的启动方式不能在这里更改: NorthwindBackup']);
  await expect(service).toContainText('已启用');
  await expect(service.getByRole('button', { name: '禁用' })).toBeEnabled();
});
