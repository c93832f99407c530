import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { button, click, doubleClick, mount, queryButton, settle, text, typeInto } from '../testing/dom';
import { backend, deferred } from '../testing/fakeBackend';
import { NavigationContext } from '../navigation';
import { answerConfirm, captureAlerts, program, programs } from '../testing/fixtures';
import type { BatchUninstallResult, SoftwareEntry, UninstallResult } from '../types';
import { forgetIcons } from '../icons';
import { forgetSizes, SIZE_BATCH, SoftwareList } from './SoftwareList';

function table(root: HTMLElement) {
  const found = [...root.querySelectorAll('table')].find((t) => text(t.querySelector('thead')).includes('软件名称'));
  return found ?? null;
}

function rows(root: HTMLElement) {
  return [...(table(root)?.querySelectorAll<HTMLTableRowElement>('tbody tr') ?? [])];
}

const cells = (row: Element) => [...row.querySelectorAll('th, td')].map((c) => text(c));
const nameOf = (row: Element) => cells(row)[1];

function rowOf(root: HTMLElement, name: string) {
  const row = rows(root).find((r) => nameOf(r).startsWith(name));
  if (!row) throw new Error(`no row ${name}`);
  return row;
}

const checkbox = (row: HTMLTableRowElement) => row.querySelector<HTMLInputElement>('input[type=checkbox]')!;
const headerCheckbox = (root: HTMLElement) => table(root)!.querySelector<HTMLInputElement>('thead input')!;
const checkedNames = (root: HTMLElement) =>
  rows(root)
    .filter((r) => checkbox(r).checked)
    .map((r) => nameOf(r));
const countLine = (root: HTMLElement) => text(root.querySelector('.count-line > span'));
const searchField = (root: HTMLElement) => root.querySelector<HTMLInputElement>('.search-input')!;
const dialog = (root: HTMLElement) => root.querySelector<HTMLElement>('[role=dialog]');

async function showList(list: SoftwareEntry[]) {
  backend.on('list_software', () => list);
  return mount(<SoftwareList />);
}

const scans = () => backend.names().filter((n) => n === 'list_software').length;
// What the user's actions sent, without the sizes and icons the list asks for by itself.
const actions = () => backend.names().filter((n) => !['measure_sizes', 'get_program_icon', 'get_icon_base64'].includes(n));

beforeEach(() => {
  backend.install();
  // Every folder measures 0 unless a test says otherwise.
  backend.on('measure_sizes', ({ locations }) => locations.map(() => 0));
  forgetSizes();
  forgetIcons();
});

describe('listing', () => {
  it('shows the scan as rows with their columns, badges and actions', async () => {
    const list = [
      program('Alpha Editor', {
        version: '1.2',
        publisher: 'Contoso',
        size_bytes: 1536,
        install_date: '20240101',
      }),
      program('Beta Driver', { is_system: true, uninstall_string: null }),
      program('Gamma Player', { version: '', uninstall_string: '' }),
    ];
    const root = await showList(list);

    expect(cells(table(root)!.querySelector('thead tr')!)).toEqual([
      '',
      '软件名称',
      '版本',
      '发行商',
      '大小',
      '安装日期',
      '操作',
    ]);
    expect(rows(root).map((r) => cells(r).slice(1))).toEqual([
      ['Alpha Editor', '1.2', 'Contoso', '1.5 KB', '2024-01-01', '卸载'],
      ['Beta Driver 系统', '-', '-', '-', '-', '卸载 强制'],
      ['Gamma Player', '-', '-', '-', '-', '卸载 强制'],
    ]);
    expect(countLine(root)).toBe('共 3 款软件，已选 0 款');
    expect(root.querySelector('.badge-warning')?.textContent).toBe('系统');
  });

  it('shows the scan in progress, then the list; an empty result is an empty state', async () => {
    const pending = deferred<SoftwareEntry[]>();
    backend.on('list_software', () => pending.promise);
    const root = await mount(<SoftwareList />);
    expect(text(root)).toContain('正在扫描已安装软件...');
    expect(button(root, '扫描中...').disabled).toBe(true);

    pending.resolve([]);
    await settle();
    const empty = root.querySelector('.empty-state');
    expect([...(empty?.children ?? [])].map((line) => text(line))).toEqual(['🔍', '未找到已安装软件']);
    expect(button(root, '刷新').disabled).toBe(false);
  });

  it('keeps the last list when a rescan fails', async () => {
    const root = await showList([program('Alpha')]);
    backend.on('list_software', () => Promise.reject(new Error('registry unreadable')));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await click(button(root, '刷新'));
    expect(rows(root).map((r) => nameOf(r))).toEqual(['Alpha']);
    expect(logged).toHaveBeenCalledWith('Failed to scan software:', expect.any(Error));
  });
});

describe('paging and search', () => {
  it('pages 101 programs in pages of 50', async () => {
    const root = await showList(programs(101));
    expect(rows(root)).toHaveLength(50);
    expect(nameOf(rows(root)[49])).toBe('App 50');
    expect(text(root.querySelector('.pagination-info'))).toBe('第 1-50 条，共 101 条');
    expect(text(root.querySelector('.page-number'))).toBe('1 / 3');
    expect(button(root, '上一页').disabled).toBe(true);

    await click(button(root, '下一页'));
    await click(button(root, '下一页'));
    expect(rows(root).map((r) => nameOf(r))).toEqual(['App 101']);
    expect(text(root.querySelector('.pagination-info'))).toBe('第 101-101 条，共 101 条');
    expect(text(root.querySelector('.page-number'))).toBe('3 / 3');
    expect(button(root, '下一页').disabled).toBe(true);
  });

  it('keeps the page across a rescan that shrinks the list, and leads back from there', async () => {
    const root = await showList(programs(101));
    await click(button(root, '下一页'));
    await click(button(root, '下一页'));

    backend.on('list_software', () => programs(10));
    await click(button(root, '刷新'));
    expect(rows(root)).toHaveLength(0);
    expect(text(root.querySelector('.page-number'))).toBe('3 / 1');

    await click(button(root, '上一页'));
    await click(button(root, '上一页'));
    expect(rows(root)).toHaveLength(10);
    expect(button(root, '上一页').disabled).toBe(true);
  });

  it('goes back to page 1 when the search changes', async () => {
    const root = await showList(programs(101));
    await click(button(root, '下一页'));
    await typeInto(searchField(root), 'app 1');
    expect(text(root.querySelector('.page-number'))).toBe('1 / 1');
    expect(countLine(root)).toBe('共 13 款软件，已选 0 款'); // App 1, 10-19, 100, 101
  });
});

describe('selection', () => {
  const list = [
    program('Alpha', { publisher: 'Contoso' }),
    program('Beta', { publisher: 'Northwind' }),
    program('Gamma', { publisher: 'Contoso' }),
    program('Delta', { publisher: 'Contoso' }),
  ];

  it('keeps programs, never positions, across a search and a new scan', async () => {
    const root = await showList(list);
    await click(checkbox(rowOf(root, 'Alpha')));
    await click(checkbox(rowOf(root, 'Beta')));
    expect(countLine(root)).toBe('共 4 款软件，已选 2 款');

    await typeInto(searchField(root), 'CONTOSO');
    // Gamma now stands where Beta stood; Beta is hidden, and still chosen.
    expect(checkedNames(root)).toEqual(['Alpha']);
    expect(countLine(root)).toBe('共 3 款软件，已选 2 款');
    expect(button(root, '批量卸载 (2)')).toBeTruthy();

    // Alpha is gone after a scan: it leaves the selection; nothing else takes its place.
    backend.on('list_software', () => list.slice(1));
    await typeInto(searchField(root), '');
    await click(button(root, '刷新'));
    expect(checkedNames(root)).toEqual(['Beta']);
    expect(countLine(root)).toBe('共 3 款软件，已选 1 款');
  });

  it('selects and clears the page with the header check box', async () => {
    const root = await showList(list);
    await click(checkbox(rowOf(root, 'Beta')));
    expect(headerCheckbox(root).checked).toBe(false);

    await click(headerCheckbox(root));
    expect(checkedNames(root)).toEqual(['Alpha', 'Beta', 'Gamma', 'Delta']);
    expect(headerCheckbox(root).checked).toBe(true);

    await click(headerCheckbox(root));
    expect(checkedNames(root)).toEqual([]);
    expect(queryButton(root, '批量卸载 (0)')).toBeUndefined();
    expect(root.querySelector('.batch-bar')).toBeNull();
  });
});

describe('uninstalling one program', () => {
  const list = [program('Alpha Editor'), program('Beta Driver', { uninstall_string: null })];
  const ok = (message: string): UninstallResult => ({ name: '', success: true, message, used_silent: false });
  const notOk = (message: string): UninstallResult => ({ name: '', success: false, message, used_silent: false });

  it.each([
    ['卸载', 'Alpha Editor', '确定要卸载「Alpha Editor」吗？'],
    ['强制', 'Beta Driver', '强制卸载「Beta Driver」？\n将直接删除安装目录和注册表项，不经过卸载程序。'],
  ])('"%s" sends nothing when the confirmation is cancelled', async (label, name, question) => {
    const root = await showList(list);
    const asked = answerConfirm(false);
    await click(button(rowOf(root, name), label));
    expect(asked).toHaveBeenCalledWith(question);
    expect(actions()).toEqual(['list_software']);
    expect(button(rowOf(root, name), label).disabled).toBe(false);
  });

  it.each([
    ['卸载', 'Alpha Editor'],
    ['强制', 'Beta Driver'],
  ])('"%s" starts one uninstall however often it is pressed', async (label, name) => {
    const root = await showList(list);
    const answer = deferred<boolean>();
    const asked = vi.spyOn(window, 'confirm').mockImplementation(() => answer.promise as never);
    const running = deferred<UninstallResult>();
    backend.on('uninstall_software', () => running.promise);
    captureAlerts();

    await doubleClick(button(rowOf(root, name), label));
    expect(asked).toHaveBeenCalledTimes(1);
    const row = rowOf(root, name);
    expect([...row.querySelectorAll('button')].map((b) => b.disabled)).not.toContain(false);

    answer.resolve(true);
    await settle();
    await doubleClick(button(rowOf(root, name), '卸载中...'));
    expect(backend.names().filter((n) => n === 'uninstall_software')).toHaveLength(1);
    // Other rows stay usable.
    const other = list.find((e) => e.name !== name)!.name;
    expect(button(rowOf(root, other), '卸载').disabled).toBe(false);

    running.resolve(notOk('用户取消了卸载'));
    await settle();
    expect(button(rowOf(root, name), label).disabled).toBe(false);
  });

  const offerForced = (failure: string) =>
    `${failure}\n\n强制卸载「Alpha Editor」？\n将直接删除安装目录和注册表项，不经过卸载程序。`;
  it.each([
    ['卸载', 'Alpha Editor', () => ok('done'), ['「Alpha Editor」卸载完成'], ['是否扫描「Alpha Editor」的残留？'], 2],
    ['卸载', 'Alpha Editor', () => notOk('用户取消了卸载'), [], [offerForced('卸载失败: 用户取消了卸载')], 1],
    ['卸载', 'Alpha Editor', () => Promise.reject(new Error('卸载程序不存在')), [], [offerForced('卸载出错: 卸载程序不存在')], 1],
    ['强制', 'Beta Driver', () => ok('done'), ['「Beta Driver」强制卸载完成'], ['是否扫描「Beta Driver」的残留？'], 2],
    ['强制', 'Beta Driver', () => notOk('部分文件被占用'), ['强制卸载结果: 部分文件被占用'], [], 1],
    ['强制', 'Beta Driver', () => Promise.reject(new Error('拒绝访问')), ['强制卸载出错: 拒绝访问'], [], 1],
  ])('"%s" on %s: answer -> %s', async (label, name, answer, messages, offers, scanCount) => {
    const root = await showList(list);
    // Yes to the question, no to what is offered afterwards.
    const asked = vi.spyOn(window, 'confirm').mockImplementation(((question: string) =>
      Promise.resolve(!(offers as string[]).includes(question))) as never);
    const alerts = captureAlerts();
    backend.on('uninstall_software', answer);

    await click(button(rowOf(root, name), label));

    const call = backend.calls.find((c) => c.name === 'uninstall_software');
    const entry = list.find((e) => e.name === name)!;
    expect(call?.args).toEqual({ entry, forceSilent: false });
    expect(backend.names().filter((n) => n === 'uninstall_software')).toHaveLength(1);
    expect(alerts.mock.calls).toEqual(messages.map((m) => [m]));
    expect(asked.mock.calls.slice(1)).toEqual(offers.map((o) => [o]));
    expect(scans()).toBe(scanCount);
  });

  it('a failed uninstall offers the forced removal, which removes the program without its uninstaller', async () => {
    const root = await showList(list);
    answerConfirm(true);
    const alerts = captureAlerts();
    const answers = [notOk('卸载程序不存在: C:\\x\\u.exe'), ok('done')];
    backend.on('uninstall_software', () => answers.shift()!);

    await click(button(rowOf(root, 'Alpha Editor'), '卸载'));

    const sent = backend.calls
      .filter((c) => c.name === 'uninstall_software')
      .map((c) => (c.args as { entry: SoftwareEntry }).entry);
    expect(sent.map((e) => e.uninstall_string)).toEqual([list[0].uninstall_string, null]);
    expect(sent[1]).toEqual({ ...list[0], uninstall_string: null });
    expect(alerts.mock.calls).toEqual([['「Alpha Editor」强制卸载完成']]);
  });

  it('after an uninstall the leftover scan of that program is one answer away', async () => {
    const go = vi.fn();
    backend.on('list_software', () => list);
    const root = await mount(
      <NavigationContext.Provider value={{ go, request: null }}>
        <SoftwareList />
      </NavigationContext.Provider>,
    );
    answerConfirm(true);
    captureAlerts();
    backend.on('uninstall_software', () => ok('done'));
    await click(button(rowOf(root, 'Alpha Editor'), '卸载'));
    expect(go).toHaveBeenCalledWith('cleaner', { scanLeftoversOf: list[0] });
  });
});

describe('batch uninstall', () => {
  const list = [
    program('Alpha', { publisher: 'Contoso' }),
    program('Beta', { publisher: 'Northwind' }),
    program('Gamma', { publisher: 'Contoso' }),
  ];

  async function startBatch(answer: () => BatchUninstallResult | Promise<BatchUninstallResult>) {
    const root = await showList(list);
    answerConfirm(true);
    await click(checkbox(rowOf(root, 'Alpha')));
    await click(checkbox(rowOf(root, 'Gamma')));
    await typeInto(searchField(root), 'contoso');
    backend.on('batch_uninstall', answer);
    await click(button(root, '批量卸载 (2)'));
    return root;
  }

  it('asks with the names of the checked programs, sends them, then shows the outcome', async () => {
    const result: BatchUninstallResult = {
      results: [
        { name: 'Alpha', success: true, message: '卸载成功', used_silent: true },
        { name: 'Gamma', success: false, message: '卸载程序返回错误代码 1603', used_silent: true },
      ],
      total: 2,
      succeeded: 1,
      failed: 1,
    };
    const root = await startBatch(() => result);

    expect(vi.mocked(window.confirm).mock.calls).toEqual([['确定要卸载以下 2 款软件吗？\n· Alpha\n· Gamma']]);
    const call = backend.calls.find((c) => c.name === 'batch_uninstall');
    expect(call?.args).toEqual({ req: { entries: [list[0], list[2]], force_silent: false } });

    const shown = dialog(root)!;
    expect(text(shown.querySelector('.modal-title'))).toBe('批量卸载结果');
    expect(text(shown.querySelector('.batch-summary'))).toBe('成功 1 失败 1 共 2 款');
    expect([...shown.querySelectorAll('tbody tr')].map((r) => text(r))).toEqual([
      'Alpha 成功 卸载成功',
      'Gamma 失败 卸载程序返回错误代码 1603',
    ]);
    // The selection is emptied and the list scanned again.
    expect(countLine(root)).toBe('共 2 款软件，已选 0 款');
    expect(scans()).toBe(2);
  });

  it('leaves out the failure badge when nothing failed', async () => {
    const root = await startBatch(() => ({
      results: [{ name: 'Alpha', success: true, message: '卸载成功', used_silent: false }],
      total: 1,
      succeeded: 1,
      failed: 0,
    }));
    expect(text(dialog(root)!.querySelector('.batch-summary'))).toBe('成功 1 共 1 款');
  });

  it('shows the spinner while the batch runs and keeps it after a failure', async () => {
    const alerts = captureAlerts();
    const pending = deferred<BatchUninstallResult>();
    const root = await startBatch(() => pending.promise);
    expect(text(dialog(root))).toContain('正在执行批量卸载...');
    expect(dialog(root)!.querySelector('.spinner')).not.toBeNull();

    pending.reject(new Error('磁盘已满'));
    await settle();
    expect(alerts.mock.calls).toEqual([['批量卸载出错: 磁盘已满']]);
    expect(dialog(root)!.querySelector('.spinner')).not.toBeNull();
    expect(countLine(root)).toBe('共 2 款软件，已选 2 款'); // selection kept
    expect(scans()).toBe(1);
  });

  const pressEscape = () =>
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });

  it.each([
    ['"关闭"', (root: HTMLElement) => click(button(dialog(root)!, '关闭'))],
    ['a click outside the dialog', (root: HTMLElement) => click(root.querySelector('.modal-overlay')!)],
    ['Escape', () => pressEscape()],
  ])('closes on %s, not on a click inside', async (_, close) => {
    captureAlerts();
    const root = await startBatch(() => Promise.reject(new Error('磁盘已满')));
    await click(dialog(root)!.querySelector('.modal-title')!);
    expect(dialog(root)).not.toBeNull();

    await close(root);
    expect(dialog(root)).toBeNull();
  });
});

describe('sizes after the list', () => {
  it('draws the list at once and fills in the sizes a batch at a time', async () => {
    const list = [
      ...programs(44).map((p, i) => ({ ...p, install_location: `C:\\Apps\\${i}` })),
      // The same folder twice (two registrations of one program) is measured once.
      program('Twin', { install_location: 'C:\\APPS\\0' }),
      program('Nowhere', { install_location: null }),
    ];
    const batches: { locations: string[]; answer: ReturnType<typeof deferred<number[]>> }[] = [];
    backend.on('list_software', () => list).on('measure_sizes', ({ locations }) => {
      const answer = deferred<number[]>();
      batches.push({ locations, answer });
      return answer.promise;
    });
    const root = await mount(<SoftwareList />);
    expect(rows(root)).toHaveLength(46);
    expect(cells(rowOf(root, 'App 1'))[4]).toBe('…');
    expect(cells(rowOf(root, 'Nowhere'))[4]).toBe('-');
    expect(text(root.querySelector('.size-progress'))).toBe('正在计算大小… 0/44');

    // One batch at a time, in list order.
    expect(batches.map((b) => b.locations.length)).toEqual([SIZE_BATCH]);
    batches[0].answer.resolve(batches[0].locations.map((_, i) => (i + 1) * 1024));
    await settle();
    expect(cells(rowOf(root, 'App 1'))[4]).toBe('1.0 KB');
    expect(cells(rowOf(root, 'Twin'))[4]).toBe('1.0 KB');
    expect(cells(rowOf(root, 'App 21'))[4]).toBe('…');
    expect(text(root.querySelector('.size-progress'))).toBe('正在计算大小… 20/44');

    batches[1].answer.resolve(batches[1].locations.map(() => 0));
    await settle();
    batches[2].answer.resolve(batches[2].locations.map(() => 2048));
    await settle();
    expect(batches.map((b) => b.locations.length)).toEqual([20, 20, 4]);
    expect(cells(rowOf(root, 'App 21'))[4]).toBe('-');
    expect(cells(rowOf(root, 'App 44'))[4]).toBe('2.0 KB');
    expect(root.querySelector('.size-progress')).toBeNull();
  });

  it('a new list ends the measuring of the old one; a failed batch leaves the sizes unknown', async () => {
    const first = deferred<number[]>();
    backend
      .on('list_software', () => [program('Alpha')])
      .on('measure_sizes', () => first.promise);
    const root = await mount(<SoftwareList />);
    backend.on('measure_sizes', () => Promise.reject(new Error('busy')));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await click(button(root, '刷新'));
    await settle();
    expect(logged).toHaveBeenCalledWith('Failed to measure sizes:', expect.any(Error));
    // The first pass's late answer does not overwrite what the second found.
    first.resolve([999 * 1024]);
    await settle();
    expect(cells(rowOf(root, 'Alpha'))[4]).toBe('-');
    expect(root.querySelector('.size-progress')).toBeNull();
  });
});

describe('sorting, dates and search', () => {
  const list = [
    program('Gamma', { publisher: 'Zeta', install_date: '20230402' }),
    program('Alpha', { publisher: null, install_date: '4/1/2024' }),
    program('Beta', { publisher: 'Acme', install_date: null }),
  ];
  const sizes: Record<string, number> = { Gamma: 10, Alpha: 30, Beta: 20 };
  const header = (root: HTMLElement, label: string) =>
    [...table(root)!.querySelectorAll('th')].find((th) => text(th).startsWith(label))!;

  it('sorts by a clicked header, the other way on a second click, and shows which', async () => {
    backend
      .on('list_software', () => list)
      .on('measure_sizes', ({ locations }) => locations.map((l) => sizes[l.split('\\').pop()!]));
    const root = await mount(<SoftwareList />);
    const names = () => rows(root).map((r) => nameOf(r));
    expect(names()).toEqual(['Gamma', 'Alpha', 'Beta']);
    expect(rows(root).map((r) => cells(r)[5])).toEqual(['2023-04-02', '2024-04-01', '-']);

    await click(header(root, '大小').querySelector('button')!);
    expect(names()).toEqual(['Gamma', 'Beta', 'Alpha']);
    expect(header(root, '大小').getAttribute('aria-sort')).toBe('ascending');
    expect(text(header(root, '大小'))).toBe('大小 ▲');
    await click(header(root, '大小').querySelector('button')!);
    expect(names()).toEqual(['Alpha', 'Beta', 'Gamma']);
    expect(text(header(root, '大小'))).toBe('大小 ▼');

    await click(header(root, '发行商').querySelector('button')!);
    expect(names()).toEqual(['Beta', 'Gamma', 'Alpha']); // no publisher last
    expect(header(root, '大小').getAttribute('aria-sort')).toBeNull();
    await click(header(root, '安装日期').querySelector('button')!);
    expect(names()).toEqual(['Gamma', 'Alpha', 'Beta']);
    await click(header(root, '软件名称').querySelector('button')!);
    expect(names()).toEqual(['Alpha', 'Beta', 'Gamma']);
  });

  it('says when a search matches nothing, and clears the search with its button', async () => {
    const root = await showList(list);
    expect(root.querySelector('[aria-label=清除搜索]')).toBeNull();
    await typeInto(searchField(root), 'zzz');
    expect(text(root.querySelector('.empty-state'))).toBe('🔍 没有匹配「zzz」的软件');

    await click(root.querySelector('[aria-label=清除搜索]')!);
    expect(searchField(root).value).toBe('');
    expect(rows(root)).toHaveLength(3);
    expect(document.activeElement).toBe(searchField(root));
  });
});

describe('icons', () => {
  // Rows count as on screen when the test says so.
  let observers: { callback: IntersectionObserverCallback; elements: Element[] }[] = [];
  beforeEach(() => {
    observers = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        private entry: { callback: IntersectionObserverCallback; elements: Element[] };
        constructor(callback: IntersectionObserverCallback) {
          this.entry = { callback, elements: [] };
          observers.push(this.entry);
        }
        observe(element: Element) {
          this.entry.elements.push(element);
        }
        disconnect() {
          this.entry.elements = [];
        }
      },
    );
    return () => vi.unstubAllGlobals();
  });

  async function scrollIntoView(names: string[]) {
    await act(() => {
      for (const observer of observers) {
        const seen = observer.elements.filter((e) => names.some((n) => nameOf(e.closest('tr')!).startsWith(n)));
        if (seen.length === 0) continue;
        observer.callback(
          seen.map((target) => ({ target, isIntersecting: true }) as unknown as IntersectionObserverEntry),
          observer as unknown as IntersectionObserver,
        );
      }
    });
    await settle();
  }

  const ico = 'AAABAAEAICAAAAEAIACoEAAAFgAAAA==';
  const list = [
    program('Alpha', { display_icon: '"C:\\A\\alpha.exe",0' }),
    program('Alpha Tools', { display_icon: '"C:\\A\\alpha.exe",0' }),
    program('Beta', { display_icon: 'C:\\B\\beta.ico' }),
    program('Gamma', { display_icon: 'C:\\G\\readme.txt' }),
    program('Delta', { display_icon: 'C:\\D\\delta.exe' }),
  ];
  const icon = (root: HTMLElement, name: string) => rowOf(root, name).querySelector('.program-icon')!;

  it('loads the icons of rows on screen once each, with a placeholder until then and where there is none', async () => {
    backend
      .on('get_program_icon', ({ iconPath }) => (iconPath.includes('alpha') ? ico : null))
      .on('get_icon_base64', () => 'not an image');
    const root = await showList(list);
    expect(list.map((p) => icon(root, p.name).className)).toEqual(
      list.map(() => 'program-icon program-icon-placeholder'),
    );
    expect(backend.calls.filter((c) => c.name.startsWith('get_'))).toEqual([]);

    await scrollIntoView(['Alpha', 'Beta', 'Gamma']);
    expect(icon(root, 'Alpha').getAttribute('src')).toBe(`data:image/x-icon;base64,${ico}`);
    expect(icon(root, 'Alpha Tools').getAttribute('src')).toBe(`data:image/x-icon;base64,${ico}`);
    // An icon file that holds no image, and a reference to no image at all, stay placeholders.
    expect(icon(root, 'Beta').tagName).toBe('SPAN');
    expect(icon(root, 'Gamma').tagName).toBe('SPAN');
    expect(backend.calls.filter((c) => c.name.startsWith('get_')).map((c) => [c.name, c.args])).toEqual([
      ['get_program_icon', { iconPath: '"C:\\A\\alpha.exe",0' }],
      ['get_icon_base64', { iconPath: 'C:\\B\\beta.ico' }],
    ]);
  });
});
