// The install monitor page in Chromium against the real back end (keldrin.exe under Wine): a
// snapshot before, the demo installer (placed in the prefix by the seeder), a snapshot after, the
// difference, and its undoing; the work kept across pages and across a restart of keldrin.exe.
import { expect, test, type Page } from '@playwright/test';
import { userInfo } from 'node:os';
import path from 'node:path';

import { buildDir, exists, keyExists, startKeldrin, wineStatus } from './keldrin';
import { address } from './page';

const profile = `C:\\users\\${userInfo().username}`;

const installation = {
  folders: ['C:\\Program Files\\Nimbus Notes', `${profile}\\AppData\\Roaming\\Nimbus Notes`, `${profile}\\AppData\\Local\\Nimbus Notes`],
  keys: ['HKLM\\SOFTWARE\\Nimbus Notes', 'HKCU\\SOFTWARE\\Nimbus Notes', 'HKCU\\SOFTWARE\\Nimbus Sync', 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NimbusNotes'],
};

/** The commands the page sends, by name. */
function commandsSent(page: Page): string[] {
  const sent: string[] = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/api/invoke')) sent.push(JSON.parse(request.postData() ?? '{}').cmd);
  });
  return sent;
}

const openMonitor = (page: Page) => page.getByRole('button', { name: '监视安装' }).click();

async function takeFirstSnapshot(page: Page) {
  await page.getByRole('button', { name: '获取安装前快照' }).click();
  await expect(page.getByText('第二步：执行安装')).toBeVisible({ timeout: 60_000 });
}

async function installAndCompare(page: Page) {
  expect(wineStatus('C:\\keldrin-demo\\nimbus-notes-setup.exe')).toBe(0);
  await page.getByRole('button', { name: '获取安装后快照并计算差异' }).click();
  await expect(page.getByText('第三步：安装差异分析')).toBeVisible({ timeout: 60_000 });
}

async function undo(page: Page) {
  page.once('dialog', (dialog) => void dialog.accept());
  await page.getByRole('button', { name: '还原安装变更（卸载）' }).click();
  await expect(page.locator('.result-box')).toHaveText('还原文件 3还原注册表 3还原完成，系统状态已恢复至安装前', {
    timeout: 60_000,
  });
  for (const folder of installation.folders) expect(exists(folder), folder).toBe(false);
  for (const key of installation.keys) expect(keyExists(key), key).toBe(false);
}

/** Removes the saved installations this file made, so that each test starts with none. */
async function forgetSaved(page: Page) {
  page.on('dialog', (dialog) => void dialog.accept());
  const saved = page.locator('.saved-installations tbody tr');
  for (let left = await saved.count(); left > 0; left -= 1) {
    await saved.first().getByRole('button', { name: '删除记录' }).click();
    await expect(saved).toHaveCount(left - 1, { timeout: 30_000 });
  }
}

test('shows what the demo installer added, by folder and with each key hive, and undoes it', async ({ page }) => {
  await page.goto(address());
  await openMonitor(page);
  await takeFirstSnapshot(page);
  await installAndCompare(page);
  await expect(page.locator('.card-title').first()).toContainText('Nimbus Notes');
  const groups = page.locator('.diff-group summary');
  await expect(groups).toHaveText([
    /^C:\\Program Files\\Nimbus Notes（新建文件夹，\d+ 个文件，\d+ 个文件夹）$/,
    new RegExp(`^${profile.replaceAll('\\', '\\\\')}\\\\AppData\\\\Local\\\\Nimbus Notes（新建文件夹`, 'i'),
    new RegExp(`^${profile.replaceAll('\\', '\\\\')}\\\\AppData\\\\Roaming\\\\Nimbus Notes（新建文件夹`, 'i'),
  ]);
  await groups.first().click();
  await expect(page.locator('.diff-group').first().locator('li', { hasText: 'resources\\zh-CN.pak' })).toBeVisible();
  await expect(page.locator('.diff-files')).not.toContainText('\\\\?\\');
  await expect(page.locator('.diff-registry .diff-line')).toHaveText([
    'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NimbusNotes',
    'HKLM\\SOFTWARE\\Nimbus Notes',
    'HKCU\\SOFTWARE\\Nimbus Notes',
    'HKCU\\SOFTWARE\\Nimbus Sync',
  ].sort());
  await page.screenshot({ path: path.join(buildDir, 'screenshots', 'install-monitor.png') });

  const sent = commandsSent(page);
  page.once('dialog', (dialog) => void dialog.dismiss());
  await page.getByRole('button', { name: '还原安装变更（卸载）' }).click();
  await expect(page.getByRole('button', { name: '还原安装变更（卸载）' })).toBeEnabled();
  expect(sent).not.toContain('monitor_undo');
  for (const folder of installation.folders) expect(exists(folder), folder).toBe(true);

  await undo(page);
  await expect(page.locator('.saved-installations tbody tr').first()).toContainText('已还原');
  await forgetSaved(page);
});

test('keeps the monitoring and its result across a visit to another page', async ({ page }) => {
  await page.goto(address());
  await openMonitor(page);
  await takeFirstSnapshot(page);
  await page.getByRole('button', { name: '软件列表' }).click();
  await openMonitor(page);
  await expect(page.getByText('第二步：执行安装')).toBeVisible();

  await installAndCompare(page);
  await page.getByRole('button', { name: '启动项管理' }).click();
  await openMonitor(page);
  await expect(page.getByText('第三步：安装差异分析')).toBeVisible();
  await undo(page);
  await forgetSaved(page);
});

test('an installation saved before keldrin.exe ended is undone after it starts again', async ({ page }) => {
  let keldrin = await startKeldrin('keldrin.exe', {}, 'keldrin-restarted');
  try {
    await page.goto(keldrin.address);
    await openMonitor(page);
    await takeFirstSnapshot(page);
    await installAndCompare(page);

    keldrin.child.kill();
    // The page notices on its own, however idle.
    await expect(page.getByRole('alert')).toContainText('与克德林的连接已断开', { timeout: 30_000 });
    await expect(page.locator('.content-body table')).toHaveCount(0);

    keldrin = await startKeldrin('keldrin.exe', {}, 'keldrin-restarted');
    await page.goto(keldrin.address);
    await openMonitor(page);
    const saved = page.locator('.saved-installations tbody tr', { hasText: 'Nimbus Notes' });
    await expect(saved).toContainText('已记录', { timeout: 30_000 });
    await saved.getByRole('button', { name: '查看' }).click();
    await expect(page.getByText('第三步：安装差异分析')).toBeVisible({ timeout: 30_000 });
    await undo(page);
    await expect(saved).toContainText('已还原');
    await forgetSaved(page);
  } finally {
    keldrin.child.kill();
  }
});
