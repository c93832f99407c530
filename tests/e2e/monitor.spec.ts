// The install monitor page in Chromium against the real back end (keldrin.exe under Wine): a
// snapshot before, the demo installer (placed in the prefix by the seeder), a snapshot after, the
// difference, and its undoing.
import { expect, test, type Page } from '@playwright/test';
import { userInfo } from 'node:os';
import path from 'node:path';

import { buildDir, exists, keyExists, wineStatus } from './keldrin';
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

/** Through the three steps, with the demo installer run between the snapshots. */
async function monitorTheDemoInstallation(page: Page) {
  await page.goto(address());
  await page.getByRole('button', { name: '监视安装' }).click();
  await page.getByRole('button', { name: '获取安装前快照' }).click();
  await expect(page.getByText('第二步：执行安装')).toBeVisible({ timeout: 60_000 });
  expect(wineStatus('C:\\keldrin-demo\\nimbus-notes-setup.exe')).toBe(0);
  await page.getByRole('button', { name: '获取安装后快照并计算差异' }).click();
  await expect(page.getByText('第三步：安装差异分析')).toBeVisible({ timeout: 60_000 });
}

test('shows what the demo installer added and undoes it', async ({ page }) => {
  await monitorTheDemoInstallation(page);
  const boxText = async (selector: string) => ((await page.locator(selector).textContent()) ?? '').split('\n').sort();
  await expect(page.getByText('新增文件 (10)')).toBeVisible();
  const files = await boxText('.diff-files');
  expect(files).toHaveLength(10);
  expect(files).toContain('\\\\?\\C:\\Program Files\\Nimbus Notes\\resources\\zh-CN.pak');
  expect(files).toContain(`\\\\?\\${profile}\\AppData\\Roaming\\Nimbus Notes\\settings.json`);
  await expect(page.getByText('新增注册表项 (3)')).toBeVisible();
  expect(await boxText('.diff-registry')).toEqual([
    'SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NimbusNotes',
    'SOFTWARE\\Nimbus Notes',
    'SOFTWARE\\Nimbus Sync',
  ]);
  await page.screenshot({ path: path.join(buildDir, 'screenshots', 'install-monitor.png') });

  const asked: string[] = [];
  page.on('dialog', (dialog) => {
    asked.push(dialog.message());
    void dialog.accept();
  });
  await page.getByRole('button', { name: '还原安装变更（卸载）' }).click();
  const result = page.locator('.result-box');
  await expect(result).toHaveText('还原文件 3还原注册表 3还原完成，系统状态已恢复至安装前', { timeout: 60_000 });
  expect(asked).toEqual(['确定要还原安装时产生的所有变更吗？\n这将删除安装过程中添加的文件和注册表项。']);
  for (const folder of installation.folders) expect(exists(folder), folder).toBe(false);
  for (const key of installation.keys) expect(keyExists(key), key).toBe(false);
});

test('a cancelled undo sends nothing and changes nothing', async ({ page }) => {
  const sent = commandsSent(page);
  await monitorTheDemoInstallation(page);
  page.once('dialog', (dialog) => void dialog.dismiss());
  await page.getByRole('button', { name: '还原安装变更（卸载）' }).click();
  await expect(page.getByRole('button', { name: '还原安装变更（卸载）' })).toBeEnabled();
  await expect(page.locator('.result-box')).toHaveCount(0);
  expect(sent).not.toContain('monitor_restore');
  for (const folder of installation.folders) expect(exists(folder), folder).toBe(true);
  for (const key of installation.keys) expect(keyExists(key), key).toBe(true);

  // Undone after all, so the programs of the other tests stay as they were.
  page.once('dialog', (dialog) => void dialog.accept());
  await page.getByRole('button', { name: '还原安装变更（卸载）' }).click();
  await expect(page.locator('.result-box')).toContainText('还原完成', { timeout: 60_000 });
  expect(sent.filter((name) => name === 'monitor_restore')).toHaveLength(1);
  for (const folder of installation.folders) expect(exists(folder), folder).toBe(false);
});
