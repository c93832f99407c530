import { beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { browserTransport, connect, startHeartbeat, type Transport } from './invoke';
import { resetMonitor } from './pages/monitorStore';
import { button, click, mount, settle, text } from './testing/dom';
import { backend, deferred } from './testing/fakeBackend';
import { answerConfirm, captureAlerts, program } from './testing/fixtures';
import type { UninstallResult } from './types';

const navItems = (root: HTMLElement) => [...root.querySelectorAll('.sidebar-nav button')];
const navItem = (root: HTMLElement, label: string) => navItems(root).find((b) => text(b).endsWith(label))!;
const header = (root: HTMLElement) => text(root.querySelector('.content-header'));
const body = (root: HTMLElement) => root.querySelector('.content-body')!;
const scans = () => backend.names().filter((n) => n === 'list_software').length;

beforeEach(() => {
  backend.install();
  backend
    .on('list_software', () => [program('Alpha')])
    .on('measure_sizes', ({ locations }) => locations.map(() => 0))
    .on('monitor_installations', () => []);
  resetMonitor();
});

describe('shell', () => {
  it('lists the five entries in order with the software list current', async () => {
    backend.onShell('version', () => '1.0.2');
    const root = await mount(<App />);
    expect(navItems(root).map((b) => text(b))).toEqual([
      '📦 软件列表',
      '🧹 残留清理',
      '📋 监视安装',
      '⚡ 启动项管理',
      '⚙️ 设置',
    ]);
    expect(navItems(root).map((b) => b.classList.contains('active'))).toEqual([true, false, false, false, false]);
    expect(text(root.querySelector('h1'))).toBe('克德林 Keldrin');
    expect(header(root)).toBe('软件列表');
    expect(text(root.querySelector('.sidebar-footer'))).toBe('v1.0.2');
  });

  it.each([
    ['软件列表', '共 1 款软件，已选 0 款'],
    ['残留清理', '选择要清理残留的软件'],
    ['监视安装', '第一步：获取安装前系统快照'],
    ['启动项管理', '未发现启动项'],
    ['设置', '版本更新'],
  ])('opens the page of "%s"', async (label, shown) => {
    backend.on('scan_startup', () => []);
    backend.onShell('version', () => '1.0.2');
    const root = await mount(<App />);
    await click(navItem(root, label));
    expect(header(root)).toBe(label);
    expect(text(body(root))).toContain(shown);
  });

  it('shows "v" alone when the version query fails', async () => {
    backend.onShell('version', () => Promise.reject(new Error('no version')));
    const root = await mount(<App />);
    expect(text(root.querySelector('.sidebar-footer'))).toBe('v');
  });

  it('builds the page anew at every switch, so coming back scans again', async () => {
    const root = await mount(<App />);
    expect(scans()).toBe(1);

    await click(navItem(root, '监视安装'));
    expect(header(root)).toBe('监视安装');
    expect(navItem(root, '监视安装').getAttribute('aria-current')).toBe('page');
    expect(text(body(root))).not.toContain('Alpha');

    await click(navItem(root, '软件列表'));
    expect(scans()).toBe(2);
    expect(text(body(root))).toContain('Alpha');
  });

  it('lets an operation of a page that was left run to its end without touching the screen', async () => {
    const root = await mount(<App />);
    answerConfirm(true);
    const alerts = captureAlerts();
    const pending = deferred<UninstallResult>();
    backend.on('uninstall_software', () => pending.promise);
    const errors = vi.spyOn(console, 'error');

    await click(button(root, '卸载'));
    await click(navItem(root, '监视安装'));
    pending.resolve({ name: 'Alpha', success: true, message: '', used_silent: false });
    await settle();

    // The message still appears, but the gone page does not scan again or render anything.
    expect(alerts.mock.calls).toEqual([['「Alpha」卸载完成']]);
    expect(scans()).toBe(1);
    expect(header(root)).toBe('监视安装');
    expect(text(body(root))).not.toContain('Alpha');
    expect(text(body(root).querySelector('.card-title'))).toBe('第一步：获取安装前系统快照');
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('a page the host refuses', () => {
  const unauthorized = () => new Response('Unauthorized', { status: 401 });

  it.each<[string, Transport | null]>([
    ['opened without a token', null],
    ['whose token is refused', browserTransport('stale', async () => unauthorized())],
  ])('says so when %s instead of showing an empty list', async (_, transport) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    connect(transport);
    const root = await mount(<App />);
    await click(navItem(root, '残留清理'));
    await click(navItem(root, '软件列表'));

    expect(text(body(root))).toBe(
      '🔒 此地址缺少有效的访问令牌：请打开克德林启动时显示的完整地址。 ' +
        '该地址显示在启动克德林的命令行窗口中，形如 http://127.0.0.1:端口/index.html#token=…',
    );
    expect(text(root)).not.toContain('未找到已安装软件');
  });
});

describe('a host that is gone', () => {
  it('says so instead of a stale list, and shows the page again once the host answers', async () => {
    let down = false;
    const answers: Record<string, unknown> = {
      list_software: [program('Alpha')],
      measure_sizes: [0],
      version: '1.0.2',
      status: { running: null, waiting: 0 },
    };
    connect(
      browserTransport('token', async (_url, init) => {
        if (down) throw new TypeError('Failed to fetch');
        const request = JSON.parse(String(init?.body));
        return new Response(JSON.stringify({ ok: true, value: answers[request.cmd ?? request.op] ?? null }));
      }),
    );
    const root = await mount(<App />);
    expect(text(body(root))).toContain('Alpha');

    down = true;
    await click(button(root, '刷新'));
    expect(text(body(root).querySelector('[role=alert]'))).toContain('与克德林的连接已断开');
    expect(body(root).querySelector('table')).toBeNull();

    down = false;
    const stop = startHeartbeat(5);
    try {
      for (let i = 0; i < 200 && !text(body(root)).includes('Alpha'); i++) await settle();
    } finally {
      stop();
    }
    expect(text(body(root))).toContain('Alpha');
    expect(body(root).querySelector('[role=alert]')).toBeNull();
  });
});
