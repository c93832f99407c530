import { beforeEach, describe, expect, it, vi } from 'vitest';
import { button, choose, click, doubleClick, mount, settle, text } from '../testing/dom';
import { backend, deferred } from '../testing/fakeBackend';
import { captureAlerts } from '../testing/fixtures';
import type { StartupItem } from '../types';
import { StartupManager } from './StartupManager';

const RUN = 'HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run';
const longCommand = `"C:\\Program Files\\Skylark Sync\\sync.exe" --background --profile "${'x'.repeat(200)}"`;

const items: StartupItem[] = [
  { name: 'Skylark Sync', command: longCommand, source: 'registry', enabled: true, location: RUN },
  { name: 'Notes', command: 'C:\\Users\\u\\Start Menu\\Notes.lnk', source: 'startup_folder', enabled: false, location: 'C:\\Users\\u\\Startup\\Disabled\\Notes.lnk' },
  { name: 'AuroraSvc', command: 'C:\\Aurora\\svc.exe', source: 'service', enabled: true, location: 'SYSTEM\\CurrentControlSet\\Services\\AuroraSvc' },
];

const filter = (root: HTMLElement) => root.querySelector('select')!;
const rows = (root: HTMLElement) => [...root.querySelectorAll('tbody tr')];
const rowOf = (root: HTMLElement, name: string) =>
  rows(root).find((r) => r.querySelector('td')?.firstChild?.textContent === name)!;
const toggles = () => backend.calls.filter((c) => c.name === 'toggle_startup').map((c) => c.args.req);

async function showItems(list: StartupItem[] = items) {
  backend.on('scan_startup', () => list);
  return mount(<StartupManager />);
}

beforeEach(() => backend.install());

describe('listing', () => {
  it('shows each item with its source, state and action; the whole command is the tooltip', async () => {
    const root = await showItems();
    expect(text(root.querySelector('thead'))).toBe('名称 来源 命令/路径 状态 操作');
    expect(rows(root).map((r) => [...r.querySelectorAll('.badge, button')].map((e) => `${text(e)}:${e.className}`))).toEqual([
      ['注册表:badge badge-free', '已启用:badge badge-success', '禁用:btn btn-sm btn-danger'],
      ['启动文件夹:badge badge-free', '已禁用:badge badge-danger', '启用:btn btn-sm btn-primary'],
      ['服务:badge badge-free', '已启用:badge badge-success', '禁用:btn btn-sm btn-danger'],
    ]);
    const commandCell = rowOf(root, 'Skylark Sync').querySelectorAll('td')[2];
    expect(commandCell.getAttribute('title')).toBe(longCommand);
    expect(commandCell.querySelector('.command-text')?.textContent).toBe(longCommand);
  });

  it('marks an item whose program is gone, and only that one', async () => {
    const root = await showItems([
      { ...items[0], program_missing: true },
      { ...items[1], program_missing: false },
      { ...items[2], program_missing: null },
    ]);
    expect(rows(root).map((r) => text(r.querySelector('td')))).toEqual(['Skylark Sync 文件不存在', 'Notes', 'AuroraSvc']);
  });

  it('shows the scan in progress, then an empty state when nothing starts with Windows', async () => {
    const scan = deferred<StartupItem[]>();
    backend.on('scan_startup', () => scan.promise);
    const root = await mount(<StartupManager />);
    expect(root.querySelector('.spinner')).not.toBeNull();
    expect(text(root.querySelector('.loading'))).toBe('');
    expect(button(root, '加载中...').disabled).toBe(true);

    scan.resolve([]);
    await settle();
    expect(text(root.querySelector('.empty-state'))).toBe('⚡ 未发现启动项');
  });

  it('keeps the list when a reload fails', async () => {
    const root = await showItems();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    backend.on('scan_startup', () => Promise.reject(new Error('拒绝访问')));
    await click(button(root, '刷新'));
    expect(rows(root)).toHaveLength(3);
    expect(logged).toHaveBeenCalledWith('Failed to scan startup items:', expect.any(Error));
  });

  it.each([
    ['', items, ['Skylark Sync', 'Notes', 'AuroraSvc']],
    ['registry', items, ['Skylark Sync']],
    ['startup_folder', items, ['Notes']],
    ['service', items, ['AuroraSvc']],
    ['startup_folder', [items[0], items[2]], []], // no match: the header alone
  ])('filter %j shows %j', async (source, list, expected) => {
    const root = await showItems(list);
    expect([...filter(root).options].map((o) => `${o.value}:${o.textContent}`)).toEqual([
      ':全部来源',
      'registry:注册表',
      'startup_folder:启动文件夹',
      'service:服务',
    ]);
    await choose(filter(root), source);
    expect(rows(root).map((r) => text(r.querySelector('td')))).toEqual(expected);
    expect(text(root.querySelector('thead'))).toBe('名称 来源 命令/路径 状态 操作');
  });
});

describe('switching an item', () => {
  it('switches without asking or reloading, and back again', async () => {
    const root = await showItems();
    backend.on('toggle_startup', () => null);

    await click(button(rowOf(root, 'Skylark Sync'), '禁用'));
    expect(text(rowOf(root, 'Skylark Sync'))).toContain('已禁用');
    await click(button(rowOf(root, 'Skylark Sync'), '启用'));
    expect(text(rowOf(root, 'Skylark Sync'))).toContain('已启用');
    expect(button(rowOf(root, 'Skylark Sync'), '禁用')).toBeTruthy();

    expect(toggles()).toEqual([
      { name: 'Skylark Sync', location: RUN, enabled: false },
      { name: 'Skylark Sync', location: RUN, enabled: true },
    ]);
    expect(backend.names().filter((n) => n === 'scan_startup')).toHaveLength(1);
  });

  it('sends one request on a double click; a failure says so and leaves the item as it was', async () => {
    const root = await showItems();
    const alerts = captureAlerts();
    backend.on('toggle_startup', () => Promise.reject(new Error('未找到启动项')));

    await doubleClick(button(rowOf(root, 'Notes'), '启用'));
    expect(toggles()).toEqual([{ name: 'Notes', location: items[1].location, enabled: true }]);
    expect(alerts.mock.calls).toEqual([['操作失败: 未找到启动项']]);
    expect(text(rowOf(root, 'Notes'))).toContain('已禁用');
    expect(button(rowOf(root, 'Notes'), '启用').disabled).toBe(false);
  });
});
