import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { button, click, doubleClick, mount, queryButton, settle, text } from '../testing/dom';
import { backend, deferred } from '../testing/fakeBackend';
import { answerConfirm, captureAlerts } from '../testing/fixtures';
import type { InstallationChanges, MonitoredInstallation, RestoreResult } from '../types';
import { InstallMonitor } from './InstallMonitor';
import { resetMonitor } from './monitorStore';

const markers = (root: HTMLElement) =>
  [...root.querySelectorAll('.step')].map((m) => (m.classList.contains('done') ? 'done' : m.classList.contains('active') ? 'active' : ''));
const card = (root: HTMLElement) => root.querySelector<HTMLElement>('.card')!;
const title = (root: HTMLElement) => text(card(root).querySelector('.card-title'));
const errorLine = (root: HTMLElement) => text(root.querySelector('.error-text'));
const headings = (root: HTMLElement) => [...root.querySelectorAll('.diff-heading')].map((h) => text(h));
const groups = (root: HTMLElement) => [...root.querySelectorAll('.diff-group')].map((g) => text(g.querySelector('summary')));
const savedRows = (root: HTMLElement) =>
  [...root.querySelectorAll('.saved-installations tbody tr')].map((r) => [...r.querySelectorAll('td')].map((c) => text(c)));

const STARTED = '2026-12-14T03:05:09Z';

function installation(fields: Partial<MonitoredInstallation> = {}): MonitoredInstallation {
  return {
    id: '0123456789abcdef',
    name: null,
    started_at: STARTED,
    finished_at: null,
    undone_at: null,
    file_count: 0,
    folder_count: 0,
    registry_count: 0,
    ...fields,
  };
}

const acme = installation({
  name: 'Acme Editor',
  finished_at: '2026-12-14T03:09:00Z',
  file_count: 3,
  folder_count: 2,
  registry_count: 2,
});

const acmeChanges: InstallationChanges = {
  installation: acme,
  diff: {
    added_files: [
      '\\\\?\\C:\\Program Files\\Acme\\acme.exe',
      '\\\\?\\C:\\Program Files\\Acme',
      '\\\\?\\C:\\Program Files\\Acme\\lang',
      '\\\\?\\C:\\Program Files\\Acme\\lang\\zh-CN.pak',
      '\\\\?\\C:\\ProgramData\\acme.log',
    ],
    added_registry: ['SOFTWARE\\Acme', 'SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme'],
  },
  folders: ['\\\\?\\C:\\Program Files\\Acme', '\\\\?\\C:\\Program Files\\Acme\\lang'],
  registry: ['HKLM\\SOFTWARE\\Acme', 'HKCU\\SOFTWARE\\Acme', 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme'],
};

const restoredAll: RestoreResult = { restored_files: 3, restored_registry: 2, errors: [] };

/** What the back end keeps: the list the page asks for follows what it did. */
function savedOnBackend(initial: MonitoredInstallation[] = []) {
  let saved = initial;
  backend.on('monitor_installations', () => saved);
  return (next: MonitoredInstallation[]) => {
    saved = next;
  };
}

beforeEach(() => {
  backend.install();
  resetMonitor();
});

describe('monitoring an installation', () => {
  it('takes the first snapshot, then the second, and shows what was added grouped by folder', async () => {
    const setSaved = savedOnBackend();
    const beginning = deferred<MonitoredInstallation>();
    backend.on('monitor_begin', () => beginning.promise);
    const root = await mount(<InstallMonitor />);
    expect(text(root.querySelector('.steps'))).toBe('1. 安装前快照 2. 执行安装 3. 安装后快照 + 差异');
    expect(markers(root)).toEqual(['active', '', '']);
    expect(text(card(root))).toBe(
      '第一步：获取安装前系统快照 点击下方按钮记录当前系统状态（文件 + 注册表），然后正常安装你要监视的软件。 获取安装前快照',
    );

    await click(button(root, '获取安装前快照'));
    expect(button(root, '获取中...').disabled).toBe(true);
    setSaved([installation()]);
    beginning.resolve(installation());
    await settle();
    expect(markers(root)).toEqual(['done', 'active', '']);
    expect(text(card(root))).toBe(
      '第二步：执行安装 现在请正常安装你的软件。安装完成后，点击下方按钮获取安装后快照并计算差异。 获取安装后快照并计算差异 放弃本次监视',
    );

    backend.on('monitor_finish', () => acmeChanges);
    setSaved([acme]);
    await click(button(root, '获取安装后快照并计算差异'));
    expect(backend.calls.find((c) => c.name === 'monitor_finish')?.args).toEqual({ id: acme.id });
    expect(markers(root)).toEqual(['done', 'done', 'active']);
    expect(title(root)).toMatch(/^第三步：安装差异分析 Acme Editor · 2026-12-14 \d\d:\d\d$/);
    // Files and folders apart; paths as people write them; every key with its hive.
    expect(headings(root)).toEqual(['新增文件 (3)，新增文件夹 (2)', '新增注册表项 (2)']);
    expect(groups(root)).toEqual([
      'C:\\Program Files\\Acme （新建文件夹，2 个文件，2 个文件夹）',
      'C:\\ProgramData （已有文件夹，1 个文件）',
    ]);
    const first = root.querySelector<HTMLDetailsElement>('.diff-group')!;
    expect(first.open).toBe(false);
    expect([...first.querySelectorAll('li')].map((li) => text(li))).toEqual(['acme.exe', 'lang\\', 'lang\\zh-CN.pak']);
    expect(text(root.querySelector('.diff-registry'))).toBe(
      'HKCU\\SOFTWARE\\Acme HKLM\\SOFTWARE\\Acme HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme',
    );
    expect(root.textContent).not.toContain('\\\\?\\');
    expect(savedRows(root)).toEqual([
      ['Acme Editor', expect.stringMatching(/^2026-12-14 /), '3 个文件，2 个文件夹，2 个注册表项', '已记录', '查看 删除记录'],
    ]);
  });

  it('shows an installation that added nothing', async () => {
    const setSaved = savedOnBackend();
    backend
      .on('monitor_begin', () => {
        setSaved([installation()]);
        return installation();
      })
      .on('monitor_finish', () => ({
        installation: installation({ finished_at: STARTED }),
        diff: { added_files: [], added_registry: [] },
        folders: [],
        registry: [],
      }));
    const root = await mount(<InstallMonitor />);
    await click(button(root, '获取安装前快照'));
    await click(button(root, '获取安装后快照并计算差异'));
    expect(headings(root)).toEqual(['新增文件 (0)，新增文件夹 (0)', '新增注册表项 (0)']);
    expect(text(root.querySelector('.diff-files'))).toBe('无新增文件');
    expect(text(root.querySelector('.diff-registry'))).toBe('无新增注册表项');
    // Named by its date when it registered no program.
    expect(title(root)).toMatch(/^第三步：安装差异分析 2026-12-14 \d\d:\d\d 的安装 · /);
  });

  it('lists the first 200 entries of a folder and counts the rest', async () => {
    const setSaved = savedOnBackend();
    const many = Array.from({ length: 203 }, (_, i) => `\\\\?\\C:\\Big\\f${String(i).padStart(3, '0')}.dat`);
    backend
      .on('monitor_begin', () => {
        setSaved([installation()]);
        return installation();
      })
      .on('monitor_finish', () => ({
        installation: acme,
        diff: { added_files: ['\\\\?\\C:\\Big', ...many], added_registry: [] },
        folders: ['\\\\?\\C:\\Big'],
        registry: [],
      }));
    const root = await mount(<InstallMonitor />);
    await click(button(root, '获取安装前快照'));
    await click(button(root, '获取安装后快照并计算差异'));
    const items = [...root.querySelectorAll('.diff-group li')].map((li) => text(li));
    expect(items).toHaveLength(201);
    expect(items[199]).toBe('f199.dat');
    expect(items[200]).toBe('... 还有 3 项');
  });
});

describe('keeping the work', () => {
  it('keeps the installation under way and the changes on screen across a visit to another page', async () => {
    const setSaved = savedOnBackend();
    backend.on('monitor_begin', () => installation());
    let root = await mount(<InstallMonitor />);
    await click(button(root, '获取安装前快照'));
    setSaved([installation()]);
    await act(() => render(null, root));

    root = await mount(<InstallMonitor />);
    expect(markers(root)).toEqual(['done', 'active', '']);

    // The comparison answers while the user is elsewhere; coming back shows it.
    const finishing = deferred<InstallationChanges>();
    backend.on('monitor_finish', () => finishing.promise);
    await click(button(root, '获取安装后快照并计算差异'));
    await act(() => render(null, root));
    setSaved([acme]);
    finishing.resolve(acmeChanges);
    await settle();
    root = await mount(<InstallMonitor />);
    expect(markers(root)).toEqual(['done', 'done', 'active']);
    expect(headings(root)[0]).toBe('新增文件 (3)，新增文件夹 (2)');
    expect(backend.names().filter((n) => n === 'monitor_begin' || n === 'monitor_finish')).toEqual([
      'monitor_begin',
      'monitor_finish',
    ]);
  });

  it('after a restart, finds the installation under way, and lists the saved ones to look at and undo', async () => {
    savedOnBackend([installation({ id: 'aaaaaaaaaaaaaaaa' }), acme]);
    backend.on('monitor_installation', () => acmeChanges).on('monitor_undo', () => restoredAll);
    const root = await mount(<InstallMonitor />);
    expect(markers(root)).toEqual(['done', 'active', '']);
    expect(savedRows(root).map((r) => [r[0], r[3], r[4]])).toEqual([
      [expect.stringMatching(/^2026-12-14 \d\d:\d\d 的安装$/), '等待安装后快照', '删除记录'],
      ['Acme Editor', '已记录', '查看 删除记录'],
    ]);

    await click(button(root, '查看'));
    expect(backend.calls.find((c) => c.name === 'monitor_installation')?.args).toEqual({ id: acme.id });
    expect(markers(root)).toEqual(['done', 'done', 'active']);
    answerConfirm(true);
    await click(button(root, '还原安装变更（卸载）'));
    expect(backend.calls.find((c) => c.name === 'monitor_undo')?.args).toEqual({ id: acme.id });
    expect(text(root.querySelector('.result-box'))).toBe('还原文件 3 还原注册表 2 还原完成，系统状态已恢复至安装前');

    // A new monitoring goes back to the installation under way; the changes stay saved.
    await click(button(root, '开始新的监视'));
    expect(markers(root)).toEqual(['done', 'active', '']);
  });
});

describe('undoing and forgetting', () => {
  async function showingAcme() {
    savedOnBackend([acme]);
    backend.on('monitor_installation', () => acmeChanges);
    const root = await mount(<InstallMonitor />);
    await click(button(root, '查看'));
    return root;
  }

  it('asks once, even on a double click, and sends nothing when cancelled', async () => {
    const root = await showingAcme();
    const asked = answerConfirm(false);
    await doubleClick(button(root, '还原安装变更（卸载）'));
    expect(asked.mock.calls).toEqual([['确定要还原安装时产生的所有变更吗？\n这将删除安装过程中添加的文件和注册表项。']]);
    expect(backend.names()).not.toContain('monitor_undo');
    expect(button(root, '还原安装变更（卸载）').disabled).toBe(false);
  });

  it('shows what could not be undone', async () => {
    const root = await showingAcme();
    backend.on('monitor_undo', () => ({ restored_files: 1, restored_registry: 0, errors: ['删除文件失败 C:\\x: 拒绝访问。 (os error 5)'] }));
    answerConfirm(true);
    await click(button(root, '还原安装变更（卸载）'));
    expect(text(root.querySelector('.result-box'))).toBe('还原文件 1 还原注册表 0 删除文件失败 C:\\x: 拒绝访问。 (os error 5)');
  });

  it('deletes a record after asking, and the changes it showed go with it', async () => {
    const root = await showingAcme();
    const asked = answerConfirm(true);
    backend.on('monitor_forget', () => null);
    savedOnBackend([]);
    await click(button(root, '删除记录'));
    expect(asked.mock.calls[0][0]).toBe('确定要删除「Acme Editor」的监视记录吗？\n删除后将无法再通过克德林还原这次安装。');
    expect(backend.calls.find((c) => c.name === 'monitor_forget')?.args).toEqual({ id: acme.id });
    expect(markers(root)).toEqual(['active', '', '']);
    expect(root.querySelector('.saved-installations')).toBeNull();
  });

  it('abandons an installation under way', async () => {
    savedOnBackend([installation()]);
    backend.on('monitor_forget', () => null);
    const root = await mount(<InstallMonitor />);
    const asked = answerConfirm(true);
    savedOnBackend([]);
    await click(button(root, '放弃本次监视'));
    expect(asked.mock.calls[0][0]).toBe('确定要放弃这次监视吗？\n已获取的安装前快照将被删除。');
    expect(markers(root)).toEqual(['active', '', '']);
  });
});

describe('failures', () => {
  it.each([
    ['the first snapshot', '获取安装前快照', '获取快照失败: 磁盘已满', ['active', '', '']],
    ['the second snapshot', '获取安装后快照并计算差异', '计算差异失败: 磁盘已满', ['done', 'active', '']],
  ])('%s: the step stays, with the error, and the button works again', async (_, label, message, steps) => {
    savedOnBackend(label === '获取安装前快照' ? [] : [installation()]);
    backend.on('monitor_begin', () => Promise.reject(new Error('磁盘已满')));
    backend.on('monitor_finish', () => Promise.reject(new Error('磁盘已满')));
    const root = await mount(<InstallMonitor />);
    await click(button(root, label));
    expect(errorLine(root)).toBe(message);
    expect(markers(root)).toEqual(steps);
    expect(button(root, label).disabled).toBe(false);
  });

  it('an undo that fails and a record that cannot be read say so in the card; a failed delete in a message', async () => {
    savedOnBackend([acme]);
    backend.on('monitor_installation', () => Promise.reject(new Error('记录已损坏')));
    const root = await mount(<InstallMonitor />);
    await click(button(root, '查看'));
    expect(errorLine(root)).toBe('读取监视记录失败: 记录已损坏');

    backend.on('monitor_installation', () => acmeChanges).on('monitor_undo', () => Promise.reject(new Error('拒绝访问')));
    await click(button(root, '查看'));
    answerConfirm(true);
    await click(button(root, '还原安装变更（卸载）'));
    expect(errorLine(root)).toBe('还原失败: 拒绝访问');

    const alerts = captureAlerts();
    backend.on('monitor_forget', () => Promise.reject(new Error('文件被占用')));
    await click(button(root, '删除记录'));
    expect(alerts.mock.calls).toEqual([['删除记录失败: 文件被占用']]);
    expect(queryButton(root, '还原安装变更（卸载）')).toBeDefined();
  });
});
