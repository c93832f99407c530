import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { UpdateDescription } from '../bindings/update';
import { button, click, mount, settle, text } from '../testing/dom';
import { backend, deferred } from '../testing/fakeBackend';
import { Settings } from './Settings';

const cardOf = (root: HTMLElement, title: string) =>
  [...root.querySelectorAll<HTMLElement>('.card')].find((c) => text(c.querySelector('.card-title')) === title)!;
const updateCard = (root: HTMLElement) => cardOf(root, '版本更新');
const status = (root: HTMLElement) => text(root.querySelector('.update-status'));
const notesLine = (root: HTMLElement) => root.querySelector('.update-notes');
const shellCalls = (op: string) => backend.calls.filter((c) => c.name === op);

// The update component reports its own idea of the running version; the page names its own.
const offer = (fields: Partial<UpdateDescription> = {}): UpdateDescription => ({
  rid: 7,
  currentVersion: '0.0.0',
  version: '1.0.3',
  date: null,
  body: '修复若干问题\n提升扫描速度',
  rawJson: {},
  ...fields,
});

async function showSettings() {
  return mount(<Settings />);
}

// The page loads the bindings on demand; loaded once here, its imports answer from the module
// cache within a settle instead of waiting for the test runner to transform them.
beforeAll(async () => {
  await Promise.all([import('../bindings/update'), import('../bindings/process')]);
});

beforeEach(() => {
  backend.install();
  backend.onShell('version', () => '1.0.2');
});

describe('product and version', () => {
  it.each([
    ['known', () => '1.0.2', 'v1.0.2'],
    ['unknown after a failed query', () => Promise.reject(new Error('no version')), 'v'],
  ])('shows the version when %s', async (_, answer, shown) => {
    backend.onShell('version', answer);
    const root = await showSettings();
    const header = root.querySelector('.product-card')!;
    expect(text(header)).toBe(`克德林 Keldrin 彻底卸载 · 残留清理 · 启动项管理 版本 ${shown}`);
    expect(header.querySelector('img')?.getAttribute('alt')).toBe('克德林 Keldrin');
    expect(text(cardOf(root, '关于').querySelector('.info-grid'))).toBe(
      `软件名称 克德林 Keldrin 版本 ${shown} 官网 https://www.vantro.example 联系邮箱 support@vantro.example`,
    );
  });

  it('opens help, product page, feedback mail and the about links outside the program', async () => {
    backend.onShell('open', () => null);
    const root = await showSettings();
    for (const label of ['使用帮助', '产品页面', '问题反馈']) await click(button(cardOf(root, '帮助与联系'), label));
    const links = [...cardOf(root, '关于').querySelectorAll('a')];
    const navigated = links.map((link) => !link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
    await settle();

    expect(navigated).toEqual([true, true]); // the page itself stays where it is
    expect(shellCalls('open').map((c) => c.args.url)).toEqual([
      'https://www.vantro.example/products/keldrin/help/',
      'https://www.vantro.example/products/keldrin/',
      'mailto:support@vantro.example?subject=%E5%85%8B%E5%BE%B7%E6%9E%97%E9%97%AE%E9%A2%98%E5%8F%8D%E9%A6%88',
      'https://www.vantro.example',
      'mailto:support@vantro.example',
    ]);
  });
});

describe('checking for an update', () => {
  it.each([
    ['none is offered', () => null, '当前已是最新版本（v1.0.2）', null, null],
    ['one is offered', () => offer(), '发现新版本 v1.0.3（当前 v1.0.2）', '下载并安装 v1.0.3', '更新说明：修复若干问题\n提升扫描速度'],
    ['one without notes is offered', () => offer({ body: null }), '发现新版本 v1.0.3（当前 v1.0.2）', '下载并安装 v1.0.3', null],
    ['the check fails', () => Promise.reject(new Error('error sending request')), '检查更新失败: error sending request', null, null],
  ])('says so when %s', async (_, answer, shown, installLabel, notes) => {
    backend.onShell('update_check', answer);
    const root = await showSettings();
    await click(button(root, '检查更新'));

    expect(status(root)).toBe(shown);
    const install = updateCard(root).querySelector('.btn-primary');
    expect(install && text(install)).toBe(installLabel);
    expect(notesLine(root)?.textContent ?? null).toBe(notes);
    expect(button(root, '检查更新').disabled).toBe(false);
  });

  it('hides a found update while checking again, and shows it only if offered again', async () => {
    backend.onShell('update_check', () => offer());
    const root = await showSettings();
    await click(button(root, '检查更新'));

    const again = deferred<UpdateDescription | null>();
    backend.onShell('update_check', () => again.promise);
    await click(button(root, '检查更新'));
    expect(button(root, '检查中...').disabled).toBe(true);
    expect(status(root)).toBe('正在检查更新…');
    expect(updateCard(root).querySelector('.btn-primary')).toBeNull();
    expect(notesLine(root)).toBeNull();

    again.resolve(null);
    await settle();
    expect(updateCard(root).querySelector('.btn-primary')).toBeNull();
  });
});

describe('installing an update', () => {
  async function offered() {
    backend.onShell('update_check', () => offer());
    const root = await showSettings();
    await click(button(root, '检查更新'));
    return root;
  }

  it('downloads and installs the offered update, then relaunches', async () => {
    const root = await offered();
    const installing = deferred<null>();
    backend.onShell('update_install', () => installing.promise).onShell('relaunch', () => null);

    await click(button(root, '下载并安装 v1.0.3'));
    expect(status(root)).toBe('正在下载并安装更新…');
    expect(button(root, '下载安装中...').disabled).toBe(true);
    expect(button(root, '检查更新').disabled).toBe(true);

    installing.resolve(null);
    await settle();
    expect(status(root)).toBe('更新已安装，正在重启…');
    expect(backend.calls.map((c) => [c.name, c.args])).toEqual([
      ['version', {}],
      ['update_check', {}],
      ['update_install', { rid: 7 }],
      ['relaunch', {}],
    ]);
  });

  it.each([
    ['the install', 'update_install' as const],
    ['the relaunch', 'relaunch' as const],
  ])('reports a failure of %s and lets the user try again', async (_, failing) => {
    const root = await offered();
    backend.onShell('update_install', () => null).onShell('relaunch', () => null);
    backend.onShell(failing, () => Promise.reject(new Error('signature verification failed')));

    await click(button(root, '下载并安装 v1.0.3'));
    expect(status(root)).toBe('更新失败: signature verification failed');
    expect(button(root, '下载并安装 v1.0.3').disabled).toBe(false);
    expect(button(root, '检查更新').disabled).toBe(false);
  });
});
