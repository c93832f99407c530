import { useEffect, useMemo, useRef } from 'preact/hooks';
import { EmptyState } from '../components/EmptyState';
import { Loading } from '../components/Loading';
import { ProgramIcon } from '../components/ProgramIcon';
import { formatDate, formatSize } from '../format';
import { useAlive, useLiveState, useLoadedList } from '../hooks';
import { errorText, invoke } from '../invoke';
import { useNavigation } from '../navigation';
import { alert, confirm } from '../shell';
import type { BatchUninstallRequest, BatchUninstallResult, SoftwareEntry } from '../types';
import { BatchResultDialog } from './BatchResultDialog';
import {
  allOnPageSelected,
  filterEntries,
  nextSort,
  pageCount,
  pageRows,
  pageText,
  rangeText,
  rowKey,
  selectedPrograms,
  sortEntries,
  toggled,
  toggledPage,
  type Selection,
  type Sort,
  type SortKey,
} from './softwareListLogic';

type UninstallMode = 'normal' | 'forced';

/** A single uninstall under way on a row: asking for confirmation, then running. */
interface RowTask {
  mode: UninstallMode;
  running: boolean;
}

const UNINSTALL_TEXTS = {
  normal: {
    ask: (name: string) => `确定要卸载「${name}」吗？`,
    done: (name: string) => `「${name}」卸载完成`,
    failed: (message: string) => `卸载失败: ${message}`,
    error: (error: string) => `卸载出错: ${error}`,
  },
  forced: {
    ask: (name: string) => `强制卸载「${name}」？\n将直接删除安装目录和注册表项，不经过卸载程序。`,
    done: (name: string) => `「${name}」强制卸载完成`,
    failed: (message: string) => `强制卸载结果: ${message}`,
    error: (error: string) => `强制卸载出错: ${error}`,
  },
};

/** Install locations measured per call: a batch answers in well under a second on most machines. */
export const SIZE_BATCH = 20;

// Sizes measured this session, by install location: a list opened again shows them at once and
// measures them again behind it.
const knownSizes = new Map<string, number>();
const locationKey = (location: string) => location.toLowerCase();

/** Forgets the sizes measured (tests start each with none). */
export function forgetSizes(): void {
  knownSizes.clear();
}

interface SizeProgress {
  done: number;
  total: number;
}

const SORT_LABELS: [SortKey | null, string][] = [
  ['name', '软件名称'],
  [null, '版本'],
  ['publisher', '发行商'],
  ['size', '大小'],
  ['date', '安装日期'],
];

export function SoftwareList() {
  const alive = useAlive();
  const { go } = useNavigation();
  // The list comes from the registry at once, without sizes; they are measured after it, a batch
  // of folders at a time, while the user already reads and searches the list.
  const { items: entries, loading: scanning, reload: list } = useLoadedList('list_software', 'Failed to scan software:');
  const [sizes, setSizes] = useLiveState<ReadonlyMap<string, number>>(new Map(knownSizes));
  const [progress, setProgress] = useLiveState<SizeProgress | null>(null);
  const measuring = useRef(0);
  const [sort, setSort] = useLiveState<Sort | null>(null);
  const [search, setSearch] = useLiveState('');
  const [page, setPage] = useLiveState(1);
  const [selection, setSelection] = useLiveState<Selection<string>>(new Set());
  const searchInput = useRef<HTMLInputElement>(null);
  const [batchOpen, setBatchOpen] = useLiveState(false);
  const [batchResult, setBatchResult] = useLiveState<BatchUninstallResult | null>(null);
  const [tasks, setTasks] = useLiveState<ReadonlyMap<string, RowTask>>(new Map());
  // Rows with an uninstall under way, checked before any re-render: the second click of a
  // double click arrives before the disabled button is drawn.
  const busyRows = useRef(new Set<string>());

  const sizeOf = (entry: SoftwareEntry) =>
    entry.size_bytes ?? (entry.install_location ? (sizes.get(locationKey(entry.install_location)) ?? null) : null);
  const filtered = useMemo(
    () => sortEntries(filterEntries(entries, search), sort, sizeOf),
    [entries, search, sort, sort?.key === 'size' ? sizes : null],
  );
  // What a batch would uninstall: the checked programs the list still holds, shown or not.
  const chosen = useMemo(() => selectedPrograms(entries, selection), [entries, selection]);

  useEffect(() => {
    void measureSizes(entries);
  }, [entries]);

  // One pass over the list's install locations; a newer list (a refresh, an uninstall) or leaving
  // the page ends it. A failed call ends it too: the sizes stay unknown, the list stays usable.
  async function measureSizes(listed: readonly SoftwareEntry[]) {
    const pass = ++measuring.current;
    const seen = new Set<string>();
    const locations: string[] = [];
    for (const entry of listed) {
      if (!entry.install_location || entry.size_bytes !== null) continue;
      const key = locationKey(entry.install_location);
      if (seen.has(key)) continue;
      seen.add(key);
      locations.push(entry.install_location);
    }
    const current = () => alive() && measuring.current === pass;
    setProgress(locations.length > 0 ? { done: 0, total: locations.length } : null);
    try {
      for (let start = 0; start < locations.length; start += SIZE_BATCH) {
        const batch = locations.slice(start, start + SIZE_BATCH);
        const measured = await invoke('measure_sizes', { locations: batch });
        if (!current()) return;
        batch.forEach((location, i) => knownSizes.set(locationKey(location), measured[i]));
        setSizes(new Map(knownSizes));
        setProgress({ done: start + batch.length, total: locations.length });
      }
    } catch (error) {
      console.error('Failed to measure sizes:', error);
    }
    if (current()) setProgress(null);
  }

  // After an uninstall the list is read again, unless the page was left: it would change nothing
  // on screen and would only keep the back end busy.
  function rescan() {
    if (alive()) void list();
  }

  function setTask(key: string, task: RowTask | null) {
    setTasks((previous) => {
      const next = new Map(previous);
      if (task) next.set(key, task);
      else next.delete(key);
      return next;
    });
  }

  // One uninstall per row at a time, from the click to the answer: a second one would start the
  // same uninstaller again once the back end is free.
  async function uninstall(entry: SoftwareEntry, mode: UninstallMode) {
    const key = rowKey(entry);
    if (busyRows.current.has(key)) return;
    busyRows.current.add(key);
    setTask(key, { mode, running: false });
    try {
      await uninstallRow(entry, mode, () => setTask(key, { mode, running: true }));
    } finally {
      busyRows.current.delete(key);
      setTask(key, null);
    }
  }

  async function uninstallRow(entry: SoftwareEntry, mode: UninstallMode, onConfirmed: () => void) {
    if (!(await confirm(UNINSTALL_TEXTS[mode].ask(entry.name)))) return;
    onConfirmed();
    await runUninstall(entry, mode);
  }

  // A failed uninstall offers the forced removal, with its warning, in the same message; a
  // successful one offers the leftover scan.
  async function runUninstall(entry: SoftwareEntry, mode: UninstallMode) {
    const texts = UNINSTALL_TEXTS[mode];
    // A forced removal is the same command: the engine removes an entry without an uninstall
    // command directly.
    const sent = mode === 'forced' ? { ...entry, uninstall_string: null } : entry;
    let failure: string;
    try {
      const result = await invoke('uninstall_software', { entry: sent, forceSilent: false });
      if (result.success) {
        alert(texts.done(entry.name));
        rescan();
        if (alive() && (await confirm(`是否扫描「${entry.name}」的残留？`))) go('cleaner', { scanLeftoversOf: entry });
        return;
      }
      failure = texts.failed(result.message);
    } catch (error) {
      failure = texts.error(errorText(error));
    }
    if (mode === 'forced') {
      alert(failure);
      return;
    }
    if (await confirm(`${failure}\n\n${UNINSTALL_TEXTS.forced.ask(entry.name)}`)) {
      await runUninstall(entry, 'forced');
    }
  }

  function changeSearch(next: string) {
    setSearch(next);
    setPage(1);
  }

  async function batchUninstall() {
    if (chosen.length === 0) return;
    const names = chosen.map((e) => `· ${e.name}`).join('\n');
    if (!(await confirm(`确定要卸载以下 ${chosen.length} 款软件吗？\n${names}`))) return;
    setBatchResult(null);
    setBatchOpen(true);
    const req: BatchUninstallRequest = { entries: chosen, force_silent: false };
    try {
      const result = await invoke('batch_uninstall', { req });
      setBatchResult(result);
      setSelection(new Set());
      rescan();
    } catch (error) {
      // The dialog stays open on its spinner; the user closes it.
      alert(`批量卸载出错: ${errorText(error)}`);
    }
  }

  return (
    <div>
      <div class="search-bar">
        <div class="search-field">
          <input
            ref={searchInput}
            class="search-input"
            type="text"
            placeholder="搜索软件名称、发行商或版本..."
            value={search}
            onInput={(event) => changeSearch(event.currentTarget.value)}
          />
          {search && (
            <button
              type="button"
              class="search-clear"
              aria-label="清除搜索"
              title="清除搜索"
              onClick={() => {
                changeSearch('');
                searchInput.current?.focus();
              }}
            >
              ×
            </button>
          )}
        </div>
        <button type="button" class="btn btn-secondary btn-sm" disabled={scanning} onClick={() => void list()}>
          {scanning ? '扫描中...' : '刷新'}
        </button>
      </div>

      {scanning ? (
        <Loading text="正在扫描已安装软件..." />
      ) : entries.length === 0 ? (
        <EmptyState icon="🔍" text="未找到已安装软件" />
      ) : filtered.length === 0 ? (
        <EmptyState icon="🔍" text={`没有匹配「${search}」的软件`} />
      ) : (
        <>
          <div class="count-line">
            <span>
              共 {filtered.length} 款软件，已选 {chosen.length} 款
            </span>
            {progress && (
              <span class="size-progress" role="status">
                正在计算大小… {progress.done}/{progress.total}
              </span>
            )}
          </div>
          <SoftwareTable
            rows={pageRows(filtered, page)}
            sizeOf={sizeOf}
            measuring={progress !== null}
            sort={sort}
            onSort={(key) => setSort((current) => nextSort(current, key))}
            selection={selection}
            tasks={tasks}
            onSelect={setSelection}
            onUninstall={(entry) => void uninstall(entry, 'normal')}
            onForce={(entry) => void uninstall(entry, 'forced')}
          />
          <div class="pagination">
            <span class="pagination-info">{rangeText(page, filtered.length)}</span>
            <div class="pagination-controls">
              <button
                type="button"
                class="btn btn-secondary btn-sm"
                disabled={page <= 1}
                onClick={() => setPage((p) => p - 1)}
              >
                上一页
              </button>
              <span class="page-number">{pageText(page, filtered.length)}</span>
              <button
                type="button"
                class="btn btn-secondary btn-sm"
                disabled={page >= pageCount(filtered.length)}
                onClick={() => setPage((p) => p + 1)}
              >
                下一页
              </button>
            </div>
          </div>
          {chosen.length > 0 && (
            <div class="batch-bar">
              <button type="button" class="btn btn-primary" onClick={() => void batchUninstall()}>
                批量卸载 ({chosen.length})
              </button>
            </div>
          )}
        </>
      )}

      {batchOpen && <BatchResultDialog result={batchResult} onClose={() => setBatchOpen(false)} />}
    </div>
  );
}

interface TableProps {
  rows: SoftwareEntry[];
  sizeOf: (entry: SoftwareEntry) => number | null;
  /** Sizes are being measured: a row without one yet shows that it is coming. */
  measuring: boolean;
  sort: Sort | null;
  onSort: (key: SortKey) => void;
  selection: Selection<string>;
  tasks: ReadonlyMap<string, RowTask>;
  onSelect: (update: (selection: Selection<string>) => Selection<string>) => void;
  onUninstall: (entry: SoftwareEntry) => void;
  onForce: (entry: SoftwareEntry) => void;
}

function SoftwareTable({ rows, sizeOf, measuring, sort, onSort, selection, tasks, onSelect, onUninstall, onForce }: TableProps) {
  const keys = rows.map(rowKey);
  return (
    <div class="table-container">
      <table>
        <thead>
          <tr>
            <th class="col-check">
              <input
                type="checkbox"
                checked={allOnPageSelected(selection, keys)}
                onChange={() => onSelect((s) => toggledPage(s, keys))}
              />
            </th>
            {SORT_LABELS.map(([key, label]) =>
              key ? (
                <th
                  key={label}
                  aria-sort={sort?.key === key ? (sort.descending ? 'descending' : 'ascending') : undefined}
                >
                  <button type="button" class="sort-header" onClick={() => onSort(key)}>
                    {label}
                    <span class="sort-mark" aria-hidden="true">
                      {sort?.key === key ? (sort.descending ? '▼' : '▲') : ''}
                    </span>
                  </button>
                </th>
              ) : (
                <th key={label}>{label}</th>
              ),
            )}
            <th>操作</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((entry) => {
            const key = rowKey(entry);
            const task = tasks.get(key);
            const label = (mode: UninstallMode, idle: string) => (task?.running && task.mode === mode ? '卸载中...' : idle);
            return (
              <tr key={key}>
                <td>
                  <input
                    type="checkbox"
                    checked={selection.has(key)}
                    onChange={(event) => {
                      const checked = event.currentTarget.checked;
                      onSelect((s) => toggled(s, key, checked));
                    }}
                  />
                </td>
                <td>
                  <div class="program-name">
                    <ProgramIcon reference={entry.display_icon} />
                    <span>
                      {entry.name}
                      {entry.is_system && <span class="badge badge-warning name-badge">系统</span>}
                    </span>
                  </div>
                </td>
                <td>{entry.version || '-'}</td>
                <td>{entry.publisher || '-'}</td>
                <td class="nowrap">
                  <SizeCell size={sizeOf(entry)} coming={measuring && !!entry.install_location} />
                </td>
                <td class="nowrap">{formatDate(entry.install_date)}</td>
                <td class="row-actions">
                  <button
                    type="button"
                    class="btn btn-primary btn-sm"
                    disabled={task !== undefined}
                    onClick={() => onUninstall(entry)}
                  >
                    {label('normal', '卸载')}
                  </button>
                  {!entry.uninstall_string && (
                    <button
                      type="button"
                      class="btn btn-danger btn-sm"
                      disabled={task !== undefined}
                      onClick={() => onForce(entry)}
                    >
                      {label('forced', '强制')}
                    </button>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function SizeCell({ size, coming }: { size: number | null; coming: boolean }) {
  if (size === null && coming) {
    return (
      <span class="size-pending" title="正在计算大小">
        …
      </span>
    );
  }
  return <>{formatSize(size)}</>;
}
