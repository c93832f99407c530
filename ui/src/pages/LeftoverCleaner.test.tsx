import { beforeEach, describe, expect, it } from 'vitest';
import { button, choose, click, doubleClick, mount, settle, text } from '../testing/dom';
import { backend, deferred } from '../testing/fakeBackend';
import { NavigationContext } from '../navigation';
import { answerConfirm, captureAlerts, leftover, program } from '../testing/fixtures';
import type { DeleteResult, LeftoverScanResult, SoftwareEntry, UninstalledProgram } from '../types';
import { LeftoverCleaner } from './LeftoverCleaner';
import { rowKey } from './softwareListLogic';

const picker = (root: HTMLElement) => root.querySelector('select')!;
const cards = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>('.card')];
const resultCard = (root: HTMLElement) => cards(root)[1] ?? null;
const rows = (root: HTMLElement) => [...(resultCard(root)?.querySelectorAll('tbody tr') ?? [])];
const rowBox = (root: HTMLElement, index: number) => rows(root)[index].querySelector('input')!;
const selectAll = (root: HTMLElement) => root.querySelector<HTMLInputElement>('.select-all input')!;
const outcome = (root: HTMLElement) => root.querySelector('.result-box');
const deleteButton = (root: HTMLElement) => resultCard(root)!.querySelector<HTMLButtonElement>('.btn-danger')!;

const alpha = program('Alpha', { version: '1.2' });
const found: LeftoverScanResult = {
  software_name: 'Alpha',
  items: [
    leftover('C:\\Users\\u\\AppData\\Roaming\\Alpha', { size_bytes: 1536 }),
    leftover('HKCU\\SOFTWARE\\Alpha', { category: 'registry', risk: 'medium', description: '注册表项' }),
    leftover('SYSTEM\\CurrentControlSet\\Services\\AlphaSvc', { category: 'service', risk: 'high', description: '服务' }),
    leftover('\\Alpha Update', { category: 'scheduled_task', risk: 'unknown', description: '计划任务' }),
  ],
  total_size: 1536,
};

const installed = (entry: SoftwareEntry) => `installed:${rowKey(entry)}`;
const options = (root: HTMLElement) => [...picker(root).options].map((o) => [o.value, o.textContent]);

/** The page with its programs listed and the first one scanned, answered by `answer`. */
async function scanned(
  answer: () => LeftoverScanResult | Promise<LeftoverScanResult>,
  list = [alpha],
  gone: UninstalledProgram[] = [],
) {
  backend.on('list_software', () => list).on('list_uninstalled', () => gone).on('scan_leftovers', answer);
  const root = await mount(<LeftoverCleaner />);
  await choose(picker(root), installed(list[0]));
  await click(button(root, '扫描残留'));
  return root;
}

const uninstalledBeta: UninstalledProgram = {
  id: 'a1b2',
  name: 'Beta',
  version: '2.0',
  publisher: 'Northwind',
  install_location: 'C:\\Program Files\\Beta',
  registry_key: 'SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Beta',
  source: 'HKLM',
  uninstalled_at: '2026-12-14T03:05:09Z',
};

beforeEach(() => backend.install());

describe('choosing a program', () => {
  it('lists the programs once loaded, by registration, and scans the one chosen', async () => {
    const list = [
      alpha,
      program('Beta', { version: '' }),
      program('Alpha', { version: '9.0', registry_key: 'SOFTWARE\\Other\\Alpha' }),
    ];
    const loading = deferred<SoftwareEntry[]>();
    backend.on('list_software', () => loading.promise).on('list_uninstalled', () => []);
    const root = await mount(<LeftoverCleaner />);
    expect(root.querySelector('.spinner')).not.toBeNull();
    expect(text(root.querySelector('.loading'))).toBe('');
    expect(picker(root)).toBeNull();

    loading.resolve(list);
    await settle();
    expect(options(root)).toEqual([
      ['', '-- 选择软件 --'],
      [installed(list[0]), 'Alpha v1.2'],
      [installed(list[1]), 'Beta '], // no version: the name and a space
      [installed(list[2]), 'Alpha v9.0'],
    ]);
    expect(button(root, '扫描残留').disabled).toBe(true);

    const scan = deferred<LeftoverScanResult>();
    backend.on('scan_leftovers', () => scan.promise);
    await choose(picker(root), installed(list[2]));
    await click(button(root, '扫描残留'));
    expect(backend.calls.at(-1)?.args.entry).toBe(list[2]);
    expect(button(root, '扫描中...').disabled).toBe(true);
  });

  it('lists the programs uninstalled through Keldrin under their own heading, and can drop one', async () => {
    const gone = [uninstalledBeta];
    backend
      .on('list_software', () => [alpha])
      .on('list_uninstalled', () => gone)
      .on('forget_uninstalled', ({ id }) => {
        gone.splice(gone.findIndex((p) => p.id === id), 1);
        return null;
      })
      .on('scan_leftovers', () => ({ software_name: 'Beta', items: [], total_size: 0 }));
    const root = await mount(<LeftoverCleaner />);
    const groups = [...picker(root).querySelectorAll('optgroup')].map((g) => g.label);
    expect(groups).toEqual(['已通过克德林卸载的软件', '已安装的软件']);
    const label = options(root)[1][1]!;
    expect(label.startsWith('Beta v2.0（卸载于 2026-12-14 ')).toBe(true);

    await choose(picker(root), 'uninstalled:a1b2');
    await click(button(root, '扫描残留'));
    expect(backend.calls.find((c) => c.name === 'scan_leftovers')?.args.entry).toEqual({
      name: 'Beta',
      version: '2.0',
      publisher: 'Northwind',
      install_date: null,
      uninstall_string: null,
      install_location: 'C:\\Program Files\\Beta',
      display_icon: null,
      is_system: false,
      registry_key: uninstalledBeta.registry_key,
      size_bytes: null,
      source: 'HKLM',
    });
    await click(button(root, '从列表中移除'));
    expect(backend.calls.find((c) => c.name === 'forget_uninstalled')?.args).toEqual({ id: 'a1b2' });
    expect(options(root).map((o) => o[0])).toEqual(['', installed(alpha)]);
  });

  it('scans the program it was opened for at once', async () => {
    backend
      .on('list_software', () => [alpha])
      .on('list_uninstalled', () => [])
      .on('scan_leftovers', () => found);
    const root = await mount(
      <NavigationContext.Provider value={{ go: () => {}, request: { scanLeftoversOf: alpha } }}>
        <LeftoverCleaner />
      </NavigationContext.Provider>,
    );
    expect(backend.calls.find((c) => c.name === 'scan_leftovers')?.args.entry).toBe(alpha);
    expect(rows(root)).toHaveLength(4);
  });
});

describe('scan result', () => {
  it('shows each finding with its kind, size and risk', async () => {
    const root = await scanned(() => found);
    expect(text(resultCard(root)!.querySelector('.card-title'))).toBe('「Alpha」残留扫描结果 共 4 项，总大小 1.5 KB');
    expect(text(resultCard(root)!.querySelector('thead'))).toBe('类型 路径/项 大小 风险 可信度 说明');
    expect(rows(root).map((r) => text(r))).toEqual([
      '文件 C:\\Users\\u\\AppData\\Roaming\\Alpha 1.5 KB 低 - 残留文件夹',
      '注册表 HKCU\\SOFTWARE\\Alpha - 中 - 注册表项',
      '服务 SYSTEM\\CurrentControlSet\\Services\\AlphaSvc - 高 - 服务',
      '计划任务 \\Alpha Update - unknown - 计划任务',
    ]);
    const riskBadges = rows(root).map((r) => r.querySelectorAll('.badge')[1].className);
    expect(riskBadges).toEqual(['badge badge-success', 'badge badge-warning', 'badge badge-danger', 'badge badge-free']);
  });

  it('shows how sure each finding is and why it was offered, and marks a live program\'s data', async () => {
    const reasoned: LeftoverScanResult = {
      software_name: 'Alpha',
      items: [
        leftover('C:\\Program Files\\Alpha', { confidence: 'high', reasons: ['程序的安装目录: C:\\Program Files\\Alpha'] }),
        leftover('C:\\ProgramData\\Alphabet', {
          confidence: 'low',
          reasons: ['名称含关键词「alpha」(仅为词的一部分)，位于 C:\\ProgramData'],
          program_installed: true,
        }),
      ],
      total_size: 0,
    };
    const root = await scanned(() => reasoned);
    const badges = rows(root).map((r) => r.querySelectorAll('td')[5].querySelector('.badge')!);
    expect(badges.map((b) => [text(b), b.className, b.getAttribute('title')])).toEqual([
      ['高', 'badge badge-success', '程序的安装目录: C:\\Program Files\\Alpha'],
      ['低', 'badge badge-danger', '名称含关键词「alpha」(仅为词的一部分)，位于 C:\\ProgramData'],
    ]);
    const details = rows(root)[1].querySelector('details')!;
    expect(text(details.querySelector('summary'))).toBe('残留文件夹');
    expect(text(details.querySelector('ul'))).toBe('名称含关键词「alpha」(仅为词的一部分)，位于 C:\\ProgramData');
    expect(text(rows(root)[1].querySelector('.installed-mark'))).toBe('程序仍已安装');
    expect(rows(root)[0].querySelector('.installed-mark')).toBeNull();

    // "全选" leaves the live program's data to be checked one by one.
    await click(selectAll(root));
    expect(text(deleteButton(root))).toBe('删除选中 (1)');
    expect(rowBox(root, 1).checked).toBe(false);
    await click(rowBox(root, 1));
    expect(text(deleteButton(root))).toBe('删除选中 (2)');
  });

  it.each([
    ['nothing found', () => ({ software_name: 'Alpha', items: [], total_size: 0 }), [], '「Alpha」残留扫描结果 共 0 项，总大小 - ✅ 未发现残留，该软件已清理干净'],
    ['a failed scan', () => Promise.reject(new Error('拒绝访问')), [['扫描失败: 拒绝访问']], ''],
  ])('%s', async (_, answer: () => LeftoverScanResult | Promise<LeftoverScanResult>, messages, card) => {
    const alerts = captureAlerts();
    const root = await scanned(answer);
    expect(alerts.mock.calls).toEqual(messages);
    expect(text(resultCard(root))).toBe(card);
    expect(button(root, '扫描残留').disabled).toBe(false);
  });
});

describe('deleting', () => {
  it('offers nothing to delete until items are checked; "全选" checks and clears all', async () => {
    const root = await scanned(() => found);
    expect(text(deleteButton(root))).toBe('删除选中 (0)');
    expect(deleteButton(root).disabled).toBe(true);

    await click(selectAll(root));
    expect(text(deleteButton(root))).toBe('删除选中 (4)');
    await click(rowBox(root, 1));
    expect(selectAll(root).checked).toBe(false);
    await click(selectAll(root));
    expect(selectAll(root).checked).toBe(true);
    await click(selectAll(root));
    expect(text(deleteButton(root))).toBe('删除选中 (0)');
  });

  it('asks once, even on a double click, and sends nothing when cancelled', async () => {
    const root = await scanned(() => found);
    await click(rowBox(root, 2));
    await click(rowBox(root, 0));
    const asked = answerConfirm(false);
    await doubleClick(deleteButton(root));
    expect(asked.mock.calls).toEqual([['确定要删除 2 项残留吗？\n注册表删除前会自动备份。']]);
    expect(backend.names()).not.toContain('delete_leftovers');
    expect(text(deleteButton(root))).toBe('删除选中 (2)');
  });

  const fine: DeleteResult = { deleted: 2, failed: 0, backups: ['C:\\Temp\\keldrin_backup_1.reg'], errors: [] };
  const partly: DeleteResult = { deleted: 1, failed: 1, backups: [], errors: ['删除文件失败 C:\\x: 拒绝访问 (os error 5)'] };

  it.each([
    ['all deleted', () => fine, '已删除 2 注册表备份（可导入恢复） C:\\Temp\\keldrin_backup_1.reg 恢复', [], '删除选中 (0)'],
    ['some failed', () => partly, '已删除 1 失败 1 删除文件失败 C:\\x: 拒绝访问 (os error 5)', [], '删除选中 (2)'],
    ['the call failed', () => Promise.reject(new Error('磁盘已满')), '', [['删除失败: 磁盘已满']], '删除选中 (2)'],
  ])('sends the checked items in list order; %s', async (_, answer: () => DeleteResult | Promise<DeleteResult>, shown, messages, after) => {
    const root = await scanned(() => found);
    await click(rowBox(root, 2));
    await click(rowBox(root, 0));
    answerConfirm(true);
    const alerts = captureAlerts();
    const deletion = deferred<void>();
    backend.on('delete_leftovers', async () => {
      await deletion.promise;
      return answer();
    });

    await click(deleteButton(root));
    expect(text(deleteButton(root))).toBe('删除中...');
    expect(deleteButton(root).disabled).toBe(true);
    deletion.resolve();
    await settle();

    const call = backend.calls.find((c) => c.name === 'delete_leftovers');
    expect(call?.args).toEqual({ req: { items: [found.items[0], found.items[2]] } });
    expect(text(outcome(root))).toBe(shown);
    expect(alerts.mock.calls).toEqual(messages);
    // With errors the same items stay checked for another try; the list is not scanned again.
    expect(text(deleteButton(root))).toBe(after);
    expect(rows(root)).toHaveLength(4);
  });

  it('restores a registry backup of the deletion from the outcome', async () => {
    const root = await scanned(() => found);
    await click(rowBox(root, 1));
    answerConfirm(true);
    const alerts = captureAlerts();
    backend.on('delete_leftovers', () => fine).on('restore_registry_backup', () => null);
    await click(deleteButton(root));
    await click(button(outcome(root) as HTMLElement, '恢复'));
    expect(backend.calls.find((c) => c.name === 'restore_registry_backup')?.args).toEqual({
      path: 'C:\\Temp\\keldrin_backup_1.reg',
    });
    expect(alerts.mock.calls).toEqual([['注册表已恢复']]);
    expect(button(outcome(root) as HTMLElement, '已恢复').disabled).toBe(true);
  });

  it('an uninstalled program whose leftovers are all deleted leaves the list of uninstalled programs', async () => {
    const gone = [uninstalledBeta];
    backend
      .on('list_software', () => [alpha])
      .on('list_uninstalled', () => [...gone])
      .on('forget_uninstalled', () => {
        gone.length = 0;
        return null;
      })
      .on('scan_leftovers', () => found)
      .on('delete_leftovers', () => fine);
    const root = await mount(<LeftoverCleaner />);
    await choose(picker(root), 'uninstalled:a1b2');
    await click(button(root, '扫描残留'));
    await click(rowBox(root, 0));
    answerConfirm(true);
    await click(deleteButton(root));
    expect(backend.calls.find((c) => c.name === 'forget_uninstalled')?.args).toEqual({ id: 'a1b2' });
    expect(options(root).map((o) => o[0])).toEqual(['', installed(alpha)]);
  });

  it('keeps the last outcome under the result of a new scan', async () => {
    const root = await scanned(() => found);
    await click(rowBox(root, 0));
    answerConfirm(true);
    backend.on('delete_leftovers', () => partly);
    await click(deleteButton(root));

    const rescan = deferred<LeftoverScanResult>();
    backend.on('scan_leftovers', () => rescan.promise);
    await click(button(root, '扫描残留'));
    expect(resultCard(root)).toBeNull(); // the old result goes while the scan runs
    rescan.resolve(found);
    await settle();
    expect(text(deleteButton(root))).toBe('删除选中 (0)');
    expect(text(outcome(root))).toBe('已删除 1 失败 1 删除文件失败 C:\\x: 拒绝访问 (os error 5)');
  });
});
