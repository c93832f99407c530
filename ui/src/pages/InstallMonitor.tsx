import type { ComponentChildren } from 'preact';
import { useEffect, useMemo } from 'preact/hooks';
import { PathText } from '../components/PathText';
import { formatLocalTime } from '../format';
import type { InstallationChanges, MonitoredInstallation, RestoreResult } from '../types';
import { byPath, groupAdditions, type AdditionGroup } from './monitorLogic';
import {
  begin,
  finish,
  forget,
  installationName,
  open,
  refreshSaved,
  startOver,
  undo,
  useMonitor,
  type MonitorBusy,
} from './monitorStore';

type Step = 1 | 2 | 3;

const STEP_LABELS = ['1. 安装前快照', '2. 执行安装', '3. 安装后快照 + 差异'];

// An installation adds thousands of files: an opened folder lists this many and counts the rest.
const ENTRIES_SHOWN = 200;

const nameOf = (installation: MonitoredInstallation) => installationName(installation, formatLocalTime);

/**
 * Monitors installations: a snapshot before, a snapshot after and their difference, which can be
 * undone. Each installation is saved as it goes, so the work survives leaving the page and a
 * restart of Keldrin, and older ones are listed to look at and undo.
 */
export function InstallMonitor() {
  const { saved, pending, shown, restored, busy, error } = useMonitor();

  useEffect(() => {
    void refreshSaved();
  }, []);

  // Each step's result is what moves the page on.
  const step: Step = shown ? 3 : pending ? 2 : 1;
  const errorLine = error && <div class="error-text">{error}</div>;
  const taking = busy === 'begin' || busy === 'finish';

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
          <button type="button" class="btn btn-primary" disabled={busy !== null} onClick={() => void begin()}>
            {taking ? '获取中...' : '获取安装前快照'}
          </button>
          {errorLine}
        </div>
      )}

      {step === 2 && pending && (
        <div class="card">
          <div class="card-title">第二步：执行安装</div>
          <p class="step-text">现在请正常安装你的软件。安装完成后，点击下方按钮获取安装后快照并计算差异。</p>
          <div class="monitor-actions">
            <button type="button" class="btn btn-primary" disabled={busy !== null} onClick={() => void finish()}>
              {taking ? '获取中...' : '获取安装后快照并计算差异'}
            </button>
            <button
              type="button"
              class="btn btn-secondary"
              disabled={busy !== null}
              onClick={() => void forget(pending, nameOf(pending))}
            >
              放弃本次监视
            </button>
          </div>
          {errorLine}
        </div>
      )}

      {step === 3 && shown && (
        <ChangesCard changes={shown} restored={restored} busy={busy}>
          {errorLine}
        </ChangesCard>
      )}

      {saved.length > 0 && <SavedList saved={saved} shownId={shown?.installation.id ?? null} busy={busy} />}
    </div>
  );
}

interface ChangesProps {
  changes: InstallationChanges;
  restored: RestoreResult | null;
  busy: MonitorBusy | null;
  children: ComponentChildren;
}

function ChangesCard({ changes, restored, busy, children }: ChangesProps) {
  const { installation, diff, folders, registry } = changes;
  const groups = useMemo(() => groupAdditions(diff.added_files, folders), [diff, folders]);
  const keys = useMemo(() => [...registry].sort(byPath.compare), [registry]);
  const folderCount = folders.length;
  const fileCount = diff.added_files.length - folderCount;
  return (
    <div class="card">
      <div class="card-title">
        第三步：安装差异分析
        <span class="card-title-note">
          {nameOf(installation)} · {formatLocalTime(installation.started_at)}
        </span>
      </div>
      <div class="diff-section">
        <div class="diff-heading">
          新增文件 ({fileCount})，新增文件夹 ({folderCount})
        </div>
        <div class="diff-box diff-files">
          {groups.length === 0 ? '无新增文件' : groups.map((group) => <GroupView key={group.top} group={group} />)}
        </div>
      </div>
      <div class="diff-section">
        {/* Counted as keys; a key added under both hives shows a line for each. */}
        <div class="diff-heading">新增注册表项 ({diff.added_registry.length})</div>
        <div class="diff-box diff-registry">
          {keys.length === 0
            ? '无新增注册表项'
            : keys.map((key) => (
                <div key={key} class="diff-line">
                  <PathText text={key} />
                </div>
              ))}
        </div>
      </div>
      <div class="monitor-actions">
        <button type="button" class="btn btn-danger" disabled={busy !== null} onClick={() => void undo()}>
          {busy === 'undo' ? '还原中...' : '还原安装变更（卸载）'}
        </button>
        <button type="button" class="btn btn-secondary" disabled={busy !== null} onClick={startOver}>
          开始新的监视
        </button>
      </div>
      {children}
      {restored && <RestoreBox result={restored} />}
    </div>
  );
}

function GroupView({ group }: { group: AdditionGroup }) {
  const counts = [group.files > 0 && `${group.files} 个文件`, group.folders > 0 && `${group.folders} 个文件夹`]
    .filter(Boolean)
    .join('，');
  const rest = group.entries.length - ENTRIES_SHOWN;
  return (
    <details class="diff-group">
      <summary>
        <PathText text={group.top} />
        <span class="diff-group-counts">
          {group.added ? '（新建文件夹' : '（已有文件夹'}
          {counts && `，${counts}`}）
        </span>
      </summary>
      {group.entries.length > 0 && (
        <ul>
          {group.entries.slice(0, ENTRIES_SHOWN).map((entry) => (
            <li key={entry.path} class="diff-line">
              <PathText text={entry.folder ? `${entry.path}\\` : entry.path} />
            </li>
          ))}
          {rest > 0 && <li class="diff-more">... 还有 {rest} 项</li>}
        </ul>
      )}
    </details>
  );
}

function SavedList({ saved, shownId, busy }: { saved: MonitoredInstallation[]; shownId: string | null; busy: MonitorBusy | null }) {
  return (
    <div class="card saved-installations">
      <div class="card-title">已保存的监视记录</div>
      <div class="table-container">
        <table>
          <thead>
            <tr>
              <th>安装</th>
              <th>开始时间</th>
              <th>新增</th>
              <th>状态</th>
              <th>操作</th>
            </tr>
          </thead>
          <tbody>
            {saved.map((installation) => {
              const name = nameOf(installation);
              return (
                <tr key={installation.id}>
                  <td class="saved-name">{name}</td>
                  <td class="nowrap">{formatLocalTime(installation.started_at)}</td>
                  <td class="detail">
                    {installation.finished_at
                      ? `${installation.file_count} 个文件，${installation.folder_count} 个文件夹，${installation.registry_count} 个注册表项`
                      : '-'}
                  </td>
                  <td class="nowrap">
                    {!installation.finished_at ? (
                      <span class="badge badge-warning">等待安装后快照</span>
                    ) : installation.undone_at ? (
                      <span class="badge badge-success" title={formatLocalTime(installation.undone_at)}>
                        已还原
                      </span>
                    ) : (
                      <span class="badge badge-free">已记录</span>
                    )}
                  </td>
                  <td class="row-actions">
                    {installation.finished_at && (
                      <button
                        type="button"
                        class="btn btn-secondary btn-sm"
                        disabled={busy !== null || shownId === installation.id}
                        onClick={() => void open(installation.id)}
                      >
                        查看
                      </button>
                    )}
                    <button
                      type="button"
                      class="btn btn-danger btn-sm"
                      disabled={busy !== null}
                      onClick={() => void forget(installation, name)}
                    >
                      删除记录
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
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
