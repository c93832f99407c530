// The software list page in Chromium against the real back end (keldrin.exe under Wine).
import { expect, test } from '@playwright/test';
import { userInfo } from 'node:os';
import path from 'node:path';

import { buildDir, exists } from './keldrin';
import { acceptDialogs, address, answerDialogs, notTheScan, row } from './page';

test.beforeEach(async ({ page }) => {
  await page.goto(address());
  await expect(page.getByText(/^共 \d+ 款软件，已选 0 款$/)).toBeVisible({ timeout: 60_000 });
});

test('lists the installed programs with sizes and badges', async ({ page }) => {
  await expect(page.getByRole('heading', { name: '软件列表' })).toBeVisible();
  await expect(page.getByText('v1.0.2')).toBeVisible();
  const reader = row(page, 'Aurora Reader');
  await expect(reader).toContainText('2.1.0');
  await expect(reader).toContainText('Skylark Labs');
  await expect(reader).toContainText('2025-06-10');
  await expect(row(page, 'Old Calc')).toContainText('300.0 KB'); // 200 KiB + 100 KiB of files
  await expect(row(page, 'Realtek Audio Console').getByText('系统')).toBeVisible();
  await expect(reader.getByText('系统')).toHaveCount(0);
  // Only a program without an uninstall command offers removal by force.
  await expect(row(page, 'Old Calc').getByRole('button', { name: '强制' })).toBeVisible();
  await expect(reader.getByRole('button', { name: '强制' })).toHaveCount(0);
  await page.screenshot({ path: path.join(buildDir, 'screenshots', 'software-list.png') });
});

// Icons come from the program files the registrations name; a program without one keeps the
// neutral square.
test('shows a program\'s own icon, and a placeholder where it has none', async ({ page }) => {
  const icon = row(page, 'Lumen Notes').locator('img.program-icon');
  await expect(icon).toBeVisible({ timeout: 30_000 });
  await expect(icon).toHaveAttribute('src', /^data:image\/x-icon;base64,/);
  await expect.poll(() => icon.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(32);
  await expect(row(page, 'Old Calc').locator('.program-icon-placeholder')).toBeVisible();
  await expect(row(page, 'Old Calc').locator('img.program-icon')).toHaveCount(0);
});

// The registry answers at once; walking the install folders for their sizes takes long on a real
// machine, so the rows come first and the sizes after them.
test('the list is drawn before its sizes, which follow', async ({ page }) => {
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  let measuring = 0;
  await page.route('**/api/invoke', async (route) => {
    if (JSON.parse(route.request().postData() ?? '{}').cmd === 'measure_sizes') {
      measuring += 1;
      await held;
    }
    await route.continue();
  });
  await page.reload();
  const calc = row(page, 'Old Calc');
  await expect(calc).toBeVisible({ timeout: 60_000 });
  await expect.poll(() => measuring).toBe(1);
  await expect(calc.locator('td').nth(4)).toHaveText('…');
  await expect(page.getByText(/^正在计算大小… 0\/\d+$/)).toBeVisible();
  release();
  await expect(calc.locator('td').nth(4)).toHaveText('300.0 KB', { timeout: 60_000 });
  await expect(page.locator('.size-progress')).toHaveCount(0);
});

test('sorts by a column header and back the other way', async ({ page }) => {
  await expect(page.locator('.size-progress')).toHaveCount(0, { timeout: 60_000 });
  const sizeHeader = page.locator('th', { hasText: '大小' });
  const kib = { B: 1 / 1024, KB: 1, MB: 1024, GB: 1024 * 1024 } as Record<string, number>;
  const sizes = async () =>
    (await page.locator('tbody tr td:nth-child(5)').allTextContents()).map((t) => {
      const [number, unit] = t.split(' ');
      return unit ? Number(number) * kib[unit] : 0;
    });
  await sizeHeader.getByRole('button').click();
  await expect(sizeHeader).toHaveAttribute('aria-sort', 'ascending');
  const ascending = await sizes();
  expect(ascending.filter((s) => s > 0)).toEqual([...ascending.filter((s) => s > 0)].sort((a, b) => a - b));
  await sizeHeader.getByRole('button').click();
  await expect(sizeHeader).toHaveAttribute('aria-sort', 'descending');
  await expect(sizeHeader).toContainText('▼');
  const descending = await sizes();
  expect(descending.filter((s) => s > 0)).toEqual([...descending.filter((s) => s > 0)].sort((a, b) => b - a));
  expect(descending[0]).toBeGreaterThan(0);
});

test('a search without a match says so, and its button clears it', async ({ page }) => {
  const search = page.getByPlaceholder('搜索软件名称、发行商或版本...');
  await search.fill('no such program');
  await expect(page.getByText('没有匹配「no such program」的软件')).toBeVisible();
  await page.getByRole('button', { name: '清除搜索' }).click();
  await expect(search).toHaveValue('');
  await expect(page.getByText(/^共 \d+ 款软件，已选 0 款$/)).toBeVisible();
});

// Lumen Works' programs are left alone by every other test, so this one holds in any order.
test('searching by publisher or version finds those programs', async ({ page }) => {
  const search = page.getByPlaceholder('搜索软件名称、发行商或版本...');
  await search.fill('LUMEN works');
  await expect(page.getByText('共 2 款软件，已选 0 款')).toBeVisible();
  await expect(row(page, 'Lumen Notes')).toBeVisible();
  await expect(row(page, 'Lumen Sync')).toBeVisible();
  await expect(page.getByText('第 1-2 条，共 2 条')).toBeVisible();
  await search.fill('0.9.0');
  await expect(page.getByText('共 1 款软件，已选 0 款')).toBeVisible();
  await expect(row(page, 'Lumen Sync')).toBeVisible();
});

test('uninstalls a program through its own uninstaller', async ({ page }) => {
  const shown = answerDialogs(page, notTheScan);
  await row(page, 'Aurora Reader').getByRole('button', { name: '卸载' }).click();
  await expect
    .poll(() => shown)
    .toEqual(['确定要卸载「Aurora Reader」吗？', '「Aurora Reader」卸载完成', '是否扫描「Aurora Reader」的残留？']);
  await expect(row(page, 'Aurora Reader')).toHaveCount(0);
  await expect(row(page, 'Skylark Paint')).toBeVisible();
});

test('removes a program without an uninstall command by force', async ({ page }) => {
  expect(exists('C:\\Program Files\\Old Calc\\calc.exe')).toBe(true);
  const shown = answerDialogs(page, notTheScan);
  await row(page, 'Old Calc').getByRole('button', { name: '强制' }).click();
  await expect
    .poll(() => shown)
    .toEqual([
      '强制卸载「Old Calc」？\n将直接删除安装目录和注册表项，不经过卸载程序。',
      '「Old Calc」强制卸载完成',
      '是否扫描「Old Calc」的残留？',
    ]);
  await expect(row(page, 'Old Calc')).toHaveCount(0);
  expect(exists('C:\\Program Files\\Old Calc')).toBe(false);
});

// A check stays with its program whatever the search shows; a batch names what it will remove.
test('the selection holds programs, and a batch asks with their names', async ({ page }) => {
  const shown = answerDialogs(page, () => false);
  const search = page.getByPlaceholder('搜索软件名称、发行商或版本...');
  await search.fill('skylark paint');
  await row(page, 'Skylark Paint').locator('input[type=checkbox]').check();
  await search.fill('');
  await expect(page.getByText(/^共 \d+ 款软件，已选 1 款$/)).toBeVisible();
  await expect(page.locator('tbody tr').filter({ has: page.locator('input:checked') })).toHaveCount(1);
  await expect(row(page, 'Skylark Paint').locator('input[type=checkbox]')).toBeChecked();
  await page.getByRole('button', { name: '批量卸载 (1)' }).click();
  await expect.poll(() => shown).toEqual(['确定要卸载以下 1 款软件吗？\n· Skylark Paint']);
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(row(page, 'Skylark Paint')).toBeVisible();
});

test('uninstalls two programs in one batch', async ({ page }) => {
  const shown = acceptDialogs(page);
  await page.getByPlaceholder('搜索软件名称、发行商或版本...').fill('batch');
  await expect(page.getByText('共 2 款软件，已选 0 款')).toBeVisible();
  await page.locator('thead input[type=checkbox]').check();
  await page.getByRole('button', { name: '批量卸载 (2)' }).click();
  await expect.poll(() => shown).toEqual(['确定要卸载以下 2 款软件吗？\n· Batch One\n· Batch Two']);
  const dialog = page.getByRole('dialog', { name: '批量卸载结果' });
  await expect(dialog.getByText('成功 2')).toBeVisible();
  await expect(dialog.getByText('共 2 款')).toBeVisible();
  await expect(dialog.getByText('失败', { exact: false })).toHaveCount(0);
  await expect(dialog.locator('tbody tr')).toHaveCount(2);
  await dialog.getByRole('button', { name: '关闭' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByText('没有匹配「batch」的软件')).toBeVisible();
});

test('cancelling the confirmation uninstalls nothing', async ({ page }) => {
  page.on('dialog', (dialog) => void dialog.dismiss());
  await row(page, 'Skylark Paint').getByRole('button', { name: '卸载' }).click();
  await page.getByRole('button', { name: '刷新' }).click();
  await expect(page.getByText(/^共 \d+ 款软件/)).toBeVisible();
  await expect(row(page, 'Skylark Paint')).toBeVisible();
  expect(exists(`C:\\users\\${userInfo().username}\\AppData\\Local\\Programs\\Skylark Paint\\paint.exe`)).toBe(true);
});
