import { useLiveState, useSingleFlight } from '../hooks';
import { errorText, invoke } from '../invoke';
import { confirm } from '../shell';
import type { RestoreResult, SnapshotDiff, SystemSnapshot } from '../types';

type Step = 1 | 2 | 3;

const STEP_LABELS = ['1. 安装前快照', '2. 执行安装', '3. 安装后快照 + 差异'];

// An installation adds thousands of files; the box names the first few and counts the rest.
const FILES_SHOWN = 10;

function fileText(files: readonly string[]): string {
  if (files.length === 0) return '无新增文件';
  const lines = files.slice(0, FILES_SHOWN);
  if (files.length > FILES_SHOWN) lines.push(`... 还有 ${files.length - FILES_SHOWN} 项`);
  return lines.join('\n');
}

function registryText(keys: readonly string[]): string {
  return keys.length === 0 ? '无新增注册表项' : keys.join('\n');
}

/**
 * Monitors one installation: a snapshot before, a snapshot after and their difference, which can
 * then be undone. The steps only go forward; leaving the page starts over.
 */
export function InstallMonitor() {
  const [before, setBefore] = useLiveState<SystemSnapshot | null>(null);
  const [diff, setDiff] = useLiveState<SnapshotDiff | null>(null);
  const [restored, setRestored] = useLiveState<RestoreResult | null>(null);
  const [busy, setBusy] = useLiveState(false);
  const [error, setError] = useLiveState('');
  const singleFlight = useSingleFlight();

  async function takeBefore() {
    setBusy(true);
    setError('');
    try {
      setBefore(await invoke('monitor_take_snapshot'));
    } catch (e) {
      setError(`获取快照失败: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  }

  // The second snapshot is only passed on to the comparison: the page never shows it, and a
  // snapshot of a whole system is large.
  async function takeAfterAndCompare() {
    if (!before) return;
    setBusy(true);
    setError('');
    try {
      const after = await invoke('monitor_take_snapshot');
      setDiff(await invoke('monitor_compute_diff', { before, after }));
    } catch (e) {
      setError(`计算差异失败: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  }

  const restore = () =>
    singleFlight(async () => {
      if (!diff) return;
      if (!(await confirm('确定要还原安装时产生的所有变更吗？\n这将删除安装过程中添加的文件和注册表项。'))) return;
      setBusy(true);
      setError('');
      try {
        setRestored(await invoke('monitor_restore', { diff }));
      } catch (e) {
        setError(`还原失败: ${errorText(e)}`);
      } finally {
        setBusy(false);
      }
    });

  // Each step's result is what moves the page on.
  const step: Step = diff ? 3 : before ? 2 : 1;
  const errorLine = error && <div class="error-text">{error}</div>;

  return (
    <div>
      <div class="steps">
        {STEP_LABELS.map((label, index) => {
          const number = index + 1;
          // Done wins over active. The last step is never left, so it is never shown as done.
          const state = step > number ? ' done' : step === number ? ' active' : '';
          return (
            <div key={number} class={`step${state}`}>
              {label}
            </div>
          );
        })}
      </div>

      {step === 1 && (
        <div class="card">
          <div class="card-title">第一步：获取安装前系统快照</div>
          <p class="step-text">点击下方按钮记录当前系统状态（文件 + 注册表），然后正常安装你要监视的软件。</p>
          <button type="button" class="btn btn-primary" disabled={busy} onClick={() => void takeBefore()}>
            {busy ? '获取中...' : '获取安装前快照'}
          </button>
          {errorLine}
        </div>
      )}

      {step === 2 && (
        <div class="card">
          <div class="card-title">第二步：执行安装</div>
          <p class="step-text">现在请正常安装你的软件。安装完成后，点击下方按钮获取安装后快照并计算差异。</p>
          <button type="button" class="btn btn-primary" disabled={busy} onClick={() => void takeAfterAndCompare()}>
            {busy ? '获取中...' : '获取安装后快照并计算差异'}
          </button>
          {errorLine}
        </div>
      )}

      {step === 3 && diff && (
        <div class="card">
          <div class="card-title">第三步：安装差异分析</div>
          <div class="diff-section">
            <div class="diff-heading">新增文件 ({diff.added_files.length})</div>
            <div class="diff-box diff-files">{fileText(diff.added_files)}</div>
          </div>
          <div class="diff-section">
            <div class="diff-heading">新增注册表项 ({diff.added_registry.length})</div>
            <div class="diff-box diff-registry">{registryText(diff.added_registry)}</div>
          </div>
          <div class="restore-actions">
            <button type="button" class="btn btn-danger" disabled={busy} onClick={() => void restore()}>
              {busy ? '还原中...' : '还原安装变更（卸载）'}
            </button>
          </div>
          {errorLine}
          {restored && <RestoreBox result={restored} />}
        </div>
      )}
    </div>
  );
}

function RestoreBox({ result }: { result: RestoreResult }) {
  return (
    <div class="result-box">
      <div class="result-line">
        <span class="badge badge-success">还原文件 {result.restored_files}</span>
        <span class="badge badge-success">还原注册表 {result.restored_registry}</span>
      </div>
      {result.errors.length > 0 ? (
        <div class="result-errors">
          {result.errors.map((error, index) => (
            <div key={index}>{error}</div>
          ))}
        </div>
      ) : (
        <div class="result-done">还原完成，系统状态已恢复至安装前</div>
      )}
    </div>
  );
}
