import { beforeEach, describe, expect, it } from 'vitest';
import { button, click, doubleClick, mount, settle, text } from '../testing/dom';
import { backend, deferred } from '../testing/fakeBackend';
import { answerConfirm } from '../testing/fixtures';
import type { RestoreResult, SnapshotDiff, SystemSnapshot } from '../types';
import { InstallMonitor } from './InstallMonitor';

const markers = (root: HTMLElement) =>
  [...root.querySelectorAll('.step')].map((m) => (m.classList.contains('done') ? 'done' : m.classList.contains('active') ? 'active' : ''));
const card = (root: HTMLElement) => root.querySelector<HTMLElement>('.card')!;
const title = (root: HTMLElement) => text(card(root).querySelector('.card-title'));
const errorLine = (root: HTMLElement) => text(root.querySelector('.error-text'));
const boxes = (root: HTMLElement) =>
  [...root.querySelectorAll('.diff-section')].map((s) => [text(s.querySelector('.diff-heading')), s.querySelector('.diff-box')!.textContent]);

const snapshot = (tag: string): SystemSnapshot => ({ files: [`C:\\${tag}.txt`], registry_keys: [`SOFTWARE\\${tag}`] });
const files = (count: number) => Array.from({ length: count }, (_, i) => `C:\\Program Files\\App\\f${i + 1}.dll`);
const lines = (...all: string[]) => all.join('\n');

/** The page in step 3 with `diff` as the difference. */
async function compared(diff: SnapshotDiff) {
  const snapshots = [snapshot('before'), snapshot('after')];
  backend.on('monitor_take_snapshot', () => snapshots.shift()!).on('monitor_compute_diff', () => diff);
  const root = await mount(<InstallMonitor />);
  await click(button(root, '获取安装前快照'));
  await click(button(root, '获取安装后快照并计算差异'));
  return root;
}

beforeEach(() => backend.install());

describe('the three steps', () => {
  it('takes a snapshot before and after, then compares them', async () => {
    const before = snapshot('before');
    const after = snapshot('after');
    const taking = deferred<SystemSnapshot>();
    backend.on('monitor_take_snapshot', () => taking.promise);
    const root = await mount(<InstallMonitor />);
    expect(text(root.querySelector('.steps'))).toBe('1. 安装前快照 2. 执行安装 3. 安装后快照 + 差异');
    expect(markers(root)).toEqual(['active', '', '']);
    expect(text(card(root))).toBe(
      '第一步：获取安装前系统快照 点击下方按钮记录当前系统状态（文件 + 注册表），然后正常安装你要监视的软件。 获取安装前快照',
    );

    await click(button(root, '获取安装前快照'));
    expect(button(root, '获取中...').disabled).toBe(true);
    taking.resolve(before);
    await settle();
    expect(markers(root)).toEqual(['done', 'active', '']);
    expect(text(card(root))).toBe(
      '第二步：执行安装 现在请正常安装你的软件。安装完成后，点击下方按钮获取安装后快照并计算差异。 获取安装后快照并计算差异',
    );

    backend.on('monitor_take_snapshot', () => after);
    backend.on('monitor_compute_diff', () => ({ added_files: files(12), added_registry: ['SOFTWARE\\App', 'SOFTWARE\\App\\Settings'] }));
    await click(button(root, '获取安装后快照并计算差异'));
    const compare = backend.calls.find((c) => c.name === 'monitor_compute_diff')!;
    expect(compare.args.before).toBe(before);
    expect(compare.args.after).toBe(after);

    expect(markers(root)).toEqual(['done', 'done', 'active']);
    expect(title(root)).toBe('第三步：安装差异分析');
    expect(boxes(root)).toEqual([
      ['新增文件 (12)', lines(...files(10), '... 还有 2 项')],
      ['新增注册表项 (2)', lines('SOFTWARE\\App', 'SOFTWARE\\App\\Settings')],
    ]);
    expect(button(root, '还原安装变更（卸载）').disabled).toBe(false);
  });

  it.each([
    ['nothing', [], [], [['新增文件 (0)', '无新增文件'], ['新增注册表项 (0)', '无新增注册表项']]],
    ['ten files, all named', files(10), [], [['新增文件 (10)', lines(...files(10))], ['新增注册表项 (0)', '无新增注册表项']]],
    ['eleven files', files(11), ['K'], [['新增文件 (11)', lines(...files(10), '... 还有 1 项')], ['新增注册表项 (1)', 'K']]],
  ])('shows an installation that added %s', async (_, added_files, added_registry, shown) => {
    const root = await compared({ added_files, added_registry });
    expect(boxes(root)).toEqual(shown);
  });
});

describe('failures stay in their step', () => {
  const fail = (message: string) => () => Promise.reject(new Error(message));

  it('keeps step 1 when the first snapshot fails', async () => {
    backend.on('monitor_take_snapshot', fail('拒绝访问'));
    const root = await mount(<InstallMonitor />);
    await click(button(root, '获取安装前快照'));
    expect(markers(root)).toEqual(['active', '', '']);
    expect(errorLine(root)).toBe('获取快照失败: 拒绝访问');
    expect(button(root, '获取安装前快照').disabled).toBe(false);
  });

  it.each([
    ['the second snapshot', 'monitor_take_snapshot' as const],
    ['the comparison', 'monitor_compute_diff' as const],
  ])('keeps step 2 when %s fails, and the button works again', async (_, failing) => {
    const answerAll = () =>
      backend
        .on('monitor_take_snapshot', () => snapshot('any'))
        .on('monitor_compute_diff', () => ({ added_files: ['C:\\x'], added_registry: [] }));
    answerAll();
    const root = await mount(<InstallMonitor />);
    await click(button(root, '获取安装前快照'));
    backend.on(failing, fail('磁盘已满'));

    await click(button(root, '获取安装后快照并计算差异'));
    expect(markers(root)).toEqual(['done', 'active', '']);
    expect(errorLine(root)).toBe('计算差异失败: 磁盘已满');

    answerAll();
    await click(button(root, '获取安装后快照并计算差异'));
    expect(markers(root)).toEqual(['done', 'done', 'active']);
    expect(errorLine(root)).toBe('');
  });
});

describe('undoing the installation', () => {
  const diff: SnapshotDiff = { added_files: ['C:\\Program Files\\App\\app.exe'], added_registry: ['SOFTWARE\\App'] };

  it('asks once, even on a double click, and sends nothing when cancelled', async () => {
    const root = await compared(diff);
    const asked = answerConfirm(false);
    await doubleClick(button(root, '还原安装变更（卸载）'));
    expect(asked.mock.calls).toEqual([['确定要还原安装时产生的所有变更吗？\n这将删除安装过程中添加的文件和注册表项。']]);
    expect(backend.names()).not.toContain('monitor_restore');
  });

  it.each([
    ['a clean undo', () => ({ restored_files: 1, restored_registry: 1, errors: [] }), '还原文件 1 还原注册表 1 还原完成，系统状态已恢复至安装前', ''],
    [
      'an undo with errors',
      () => ({ restored_files: 0, restored_registry: 1, errors: ['删除文件失败 C:\\Program Files\\App\\app.exe: 拒绝访问 (os error 5)'] }),
      '还原文件 0 还原注册表 1 删除文件失败 C:\\Program Files\\App\\app.exe: 拒绝访问 (os error 5)',
      '',
    ],
    ['a failed call', () => Promise.reject(new Error('拒绝访问')), '', '还原失败: 拒绝访问'],
  ])('sends the difference as received and shows %s', async (_, answer: () => RestoreResult | Promise<RestoreResult>, box, error) => {
    const root = await compared(diff);
    answerConfirm(true);
    const running = deferred<void>();
    backend.on('monitor_restore', async () => {
      await running.promise;
      return answer();
    });

    await click(button(root, '还原安装变更（卸载）'));
    expect(button(root, '还原中...').disabled).toBe(true);
    running.resolve();
    await settle();

    expect(backend.calls.at(-1)).toEqual({ kind: 'command', name: 'monitor_restore', args: { diff } });
    expect(text(root.querySelector('.result-box'))).toBe(box);
    expect(errorLine(root)).toBe(error);
    expect(button(root, '还原安装变更（卸载）').disabled).toBe(false); // and it can be repeated
  });
});
