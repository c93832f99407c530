// The install monitor's work, kept outside the page so that it outlives a visit to another page:
// the installation between its two snapshots, the changes on screen, the last undo. The snapshots
// and changes themselves are saved by the back end and outlive Keldrin too.
import { useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../invoke';
import { alert, confirm } from '../shell';
import type { InstallationChanges, MonitoredInstallation, RestoreResult } from '../types';

export type MonitorBusy = 'begin' | 'finish' | 'undo' | 'open' | 'forget';

export interface MonitorState {
  /** Every saved installation, newest first, as last listed. */
  saved: MonitoredInstallation[];
  /** Its first snapshot taken, its second still to come. */
  pending: MonitoredInstallation | null;
  /** The changes on screen. */
  shown: InstallationChanges | null;
  restored: RestoreResult | null;
  busy: MonitorBusy | null;
  error: string;
}

const EMPTY: MonitorState = { saved: [], pending: null, shown: null, restored: null, busy: null, error: '' };

let state = EMPTY;
const listeners = new Set<() => void>();

function update(patch: Partial<MonitorState>): void {
  state = { ...state, ...patch };
  for (const listener of [...listeners]) listener();
}

/** The monitor's state; the component re-renders when it changes. */
export function useMonitor(): MonitorState {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const listener = () => setVersion((v) => v + 1);
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }, []);
  return state;
}

/** Forgets everything (tests start each with nothing). */
export function resetMonitor(): void {
  state = EMPTY;
}

/** The name an installation is listed by: the program it registered, or when it was started. */
export function installationName(installation: MonitoredInstallation, formatTime: (iso: string) => string): string {
  return installation.name || `${formatTime(installation.started_at)} 的安装`;
}

// One action at a time, counted from before its confirmation: a double click must not ask twice.
async function exclusive(busy: MonitorBusy, action: () => Promise<void>): Promise<void> {
  if (state.busy) return;
  update({ busy });
  try {
    await action();
  } finally {
    update({ busy: null });
  }
}

// Runs one call of an action; a failure is shown under the page's heading, after `failure`.
async function attempt(failure: string, call: () => Promise<void>): Promise<void> {
  update({ error: '' });
  try {
    await call();
  } catch (error) {
    update({ error: `${failure}: ${errorText(error)}` });
  }
}

/** Lists the saved installations; one still between its snapshots becomes the current one. */
export async function refreshSaved(): Promise<void> {
  try {
    const saved = await invoke('monitor_installations');
    const pending = saved.find((installation) => !installation.finished_at) ?? null;
    update({ saved, pending: state.busy === 'finish' ? state.pending : pending });
  } catch (error) {
    console.error('Failed to list monitored installations:', error);
  }
}

export const begin = () =>
  exclusive('begin', async () => {
    await attempt('获取快照失败', async () => {
      const pending = await invoke('monitor_begin');
      update({ pending, shown: null, restored: null });
    });
    await refreshSaved();
  });

export const finish = () =>
  exclusive('finish', async () => {
    if (!state.pending) return;
    const id = state.pending.id;
    await attempt('计算差异失败', async () => {
      const shown = await invoke('monitor_finish', { id });
      update({ shown, pending: null, restored: null });
    });
    await refreshSaved();
  });

export const undo = () =>
  exclusive('undo', async () => {
    const shown = state.shown;
    if (!shown) return;
    if (!(await confirm('确定要还原安装时产生的所有变更吗？\n这将删除安装过程中添加的文件和注册表项。'))) return;
    await attempt('还原失败', async () => {
      update({ restored: await invoke('monitor_undo', { id: shown.installation.id }) });
    });
    await refreshSaved();
  });

/** Shows the changes of a saved installation, to look at them or undo them. */
export const open = (id: string) =>
  exclusive('open', async () => {
    await attempt('读取监视记录失败', async () => {
      const shown = await invoke('monitor_installation', { id });
      update({ shown, restored: null });
    });
  });

/** Deletes a saved installation's record; it cannot be undone from Keldrin afterwards. */
export const forget = (installation: MonitoredInstallation, name: string) =>
  exclusive('forget', async () => {
    const question = installation.finished_at
      ? `确定要删除「${name}」的监视记录吗？\n删除后将无法再通过克德林还原这次安装。`
      : '确定要放弃这次监视吗？\n已获取的安装前快照将被删除。';
    if (!(await confirm(question))) return;
    try {
      await invoke('monitor_forget', { id: installation.id });
      const id = installation.id;
      update({
        pending: state.pending?.id === id ? null : state.pending,
        ...(state.shown?.installation.id === id ? { shown: null, restored: null } : {}),
      });
    } catch (error) {
      alert(`删除记录失败: ${errorText(error)}`);
    }
    await refreshSaved();
  });

/** Leaves the changes on screen for a new monitoring; they stay saved. */
export function startOver(): void {
  if (!state.busy) update({ shown: null, restored: null, error: '' });
}
