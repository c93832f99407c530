// Every page at the window's two usual sizes: a screenshot of each in build/windows/screenshots
// for review, and the layout rules that broke at 1024 px before: a badge on two lines, a path
// broken inside a name. Runs before the leftover tests, while Cobalt Tunes still has leftovers to
// show.
import { expect, test, type Page } from '@playwright/test';
import path from 'node:path';

import { buildDir } from './keldrin';
import { address } from './page';

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 640 },
];

const PAGES: { label: string; file: string; show: (page: Page) => Promise<void> }[] = [
  {
    label: '软件列表',
    file: 'software-list',
    show: async (page) => {
      await expect(page.locator('.size-progress')).toHaveCount(0, { timeout: 60_000 });
      await expect(page.locator('img.program-icon').first()).toBeVisible({ timeout: 30_000 });
    },
  },
  {
    label: '残留清理',
    file: 'leftover-cleaner',
    show: async (page) => {
      await page.locator('select.search-input').selectOption({ label: 'Cobalt Tunes v5.0.2' });
      await page.getByRole('button', { name: '扫描残留' }).click();
      await expect(page.getByText('「Cobalt Tunes」残留扫描结果')).toBeVisible({ timeout: 60_000 });
    },
  },
  { label: '监视安装', file: 'install-monitor', show: (page) => expect(page.getByText('第一步：获取安装前系统快照')).toBeVisible() },
  {
    label: '启动项管理',
    file: 'startup',
    show: (page) => expect(page.locator('tbody tr', { hasText: 'HarborMail' }).first()).toBeVisible({ timeout: 60_000 }),
  },
  { label: '设置', file: 'settings', show: (page) => expect(page.getByText('版本更新')).toBeVisible() },
];

/** Badges drawn on more than one line. */
const wrappedBadges = (page: Page) =>
  page.locator('.badge').evaluateAll((badges) =>
    badges.filter((b) => b.getClientRects().length > 1 || b.getBoundingClientRect().height > 24).map((b) => b.textContent),
  );

/** The names of paths that are split across lines (a path may break only between them). */
const brokenNames = (page: Page) =>
  page.locator('.path-part').evaluateAll((parts) => parts.filter((p) => p.getClientRects().length > 1).map((p) => p.textContent));

for (const size of SIZES) {
  test(`every page at ${size.width}×${size.height}`, async ({ page }) => {
    await page.setViewportSize(size);
    await page.goto(address());
    for (const { label, file, show } of PAGES) {
      await test.step(label, async () => {
        await page.locator('.sidebar-nav button', { hasText: label }).click();
        await expect(page.getByRole('heading', { name: label })).toBeVisible();
        await show(page);
        await page.screenshot({ path: path.join(buildDir, 'screenshots', `${file}-${size.width}x${size.height}.png`) });
        expect(await wrappedBadges(page)).toEqual([]);
        expect(await brokenNames(page)).toEqual([]);
      });
    }
  });
}
