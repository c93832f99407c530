// The settings page in Chromium against the program's test build that updates from a server on
// 127.0.0.1 (keldrin-loopback-update.exe; keldrin.exe itself speaks HTTPS to the maker only):
// the check, the version found with its notes, a tampered installer refused, a good one run.
import { expect, test } from '@playwright/test';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { userInfo } from 'node:os';
import path from 'node:path';

import { buildDir, hostPath, startKeldrin } from './keldrin';

const MANIFEST = '/downloads/keldrin/latest.json';
const INSTALLER = '/downloads/keldrin/keldrin_1.0.3_x64-setup.exe';
const INSTALL_LOG = 'C:\\keldrin-update-installs.log';
// The user's temp folder: Wine's, or Windows' own.
const TEMPS = ['Temp', 'AppData\\Local\\Temp'].map((rest) => `C:\\users\\${userInfo().username}\\${rest}`);

// Made by the build: the fixture installer (it logs each run), its signature and the key.
const installer = readFileSync(path.join(buildDir, 'keldrin-fixture-installer.exe'));
const signature = readFileSync(path.join(buildDir, 'update-test', 'installer.exe.minisig')).toString('base64');
const publicKey = readFileSync(path.join(buildDir, 'update-test', 'test.pub')).toString('base64');

// What the update server answers, by path; changed as the test goes.
const served = new Map<string, Buffer | string>();
let server: Server;
let origin: string;

function manifest(version: string, notes?: string): string {
  return JSON.stringify({
    version,
    ...(notes === undefined ? {} : { notes }),
    pub_date: '2025-06-01T12:00:00+08:00',
    platforms: { 'windows-x86_64': { url: `${origin}${INSTALLER}`, signature } },
  });
}

const downloads = () =>
  TEMPS.filter((folder) => existsSync(hostPath(folder))).flatMap((folder) =>
    readdirSync(hostPath(folder)).filter((name) => name.startsWith('keldrin-update-')),
  );

test.beforeAll(async () => {
  server = createServer((request, response) => {
    const body = served.get(request.url ?? '');
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Length': Buffer.byteLength(body) }).end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  rmSync(hostPath(INSTALL_LOG), { force: true });
});

test.afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

test('checks for an update, shows it with its notes, and runs only a verified installer', async ({ page }) => {
  served.set(MANIFEST, manifest('1.0.2', '当前版本'));
  const { child, address } = await startKeldrin('keldrin-loopback-update.exe', {
    KELDRIN_TEST_UPDATE_ENDPOINT: `${origin}${MANIFEST}`,
    KELDRIN_TEST_UPDATE_PUBKEY: publicKey,
    KELDRIN_FIXTURE_INSTALL_LOG: INSTALL_LOG,
  });
  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));
  try {
    await page.goto(address);
    await page.getByRole('button', { name: '设置' }).click();
    await expect(page.getByText('版本 v1.0.2')).toBeVisible({ timeout: 60_000 });
    const status = page.locator('.update-status');
    const check = page.getByRole('button', { name: '检查更新' });

    await check.click();
    await expect(status).toHaveText('当前已是最新版本（v1.0.2）', { timeout: 60_000 });
    await expect(page.getByRole('button', { name: /^下载并安装/ })).toHaveCount(0);

    served.set(MANIFEST, manifest('1.0.3', '修复若干问题\n提升扫描速度'));
    await check.click();
    await expect(status).toHaveText('发现新版本 v1.0.3（当前 v1.0.2）', { timeout: 60_000 });
    await expect(page.locator('.update-notes')).toHaveText('更新说明：修复若干问题\n提升扫描速度');
    await page.screenshot({ path: path.join(buildDir, 'screenshots', 'settings-update.png') });

    // One byte more than was signed: downloaded, refused, deleted, never run.
    const before = downloads();
    served.set(INSTALLER, Buffer.concat([installer, Buffer.from([0])]));
    const install = page.getByRole('button', { name: '下载并安装 v1.0.3' });
    await install.click();
    await expect(status).toHaveText('更新失败: 签名验证失败: 文件与签名不符', { timeout: 60_000 });
    expect(downloads()).toEqual(before);
    expect(existsSync(hostPath(INSTALL_LOG))).toBe(false);

    // The same update, tried again with the installer that was signed: it runs, and the program
    // ends with 0 so that the installer can replace it.
    served.set(INSTALLER, installer);
    await install.click();
    expect(await exited).toBe(0);
    await expect
      .poll(() => (existsSync(hostPath(INSTALL_LOG)) ? readFileSync(hostPath(INSTALL_LOG), 'utf8') : ''), {
        timeout: 60_000,
      })
      .toMatch(/^C:\\users\\[^\n]*\\Temp\\keldrin-update-[0-9a-f]{32}\.exe\n$/i);
  } finally {
    child.kill();
  }
});
