import { EmptyState } from '../components/EmptyState';
import { Loading } from '../components/Loading';
import { PathText } from '../components/PathText';
import { formatSize } from '../format';
import { useEffect } from 'preact/hooks';
import { useLiveState, useLoadedList, useSingleFlight } from '../hooks';
import { errorText, invoke } from '../invoke';
import { useNavigation } from '../navigation';
import { alert, confirm } from '../shell';
import { allOnPageSelected, rowKey, selectedEntries, type Selection, toggled, toggledPage } from './softwareListLogic';
import type {
  DeleteResult,
  LeftoverCategory,
  LeftoverItem,
  LeftoverScanResult,
  SoftwareEntry,
  UninstalledProgram,
} from '../types';

const CATEGORY_LABELS: Record<LeftoverCategory, string> = {
  file: '文件',
  registry: '注册表',
  service: '服务',
  scheduled_task: '计划任务',
};

const RISKS: Record<string, { label: string; badge: string }> = {
  low: { label: '低', badge: 'badge-success' },
  medium: { label: '中', badge: 'badge-warning' },
  high: { label: '高', badge: 'badge-danger' },
};

// How sure the scan is that an item is the program's: the surer, the calmer the badge.
const CONFIDENCES: Record<string, { label: string; badge: string }> = {
  high: { label: '高', badge: 'badge-success' },
  medium: { label: '中', badge: 'badge-warning' },
  low: { label: '低', badge: 'badge-danger' },
};

/** Items that "全选" checks: not those of a program that is still installed (its live data). */
export function selectablePositions(items: readonly LeftoverItem[]): number[] {
  return items.flatMap((item, index) => (item.program_installed ? [] : [index]));
}

type DeleteOutcome = Pick<DeleteResult, 'deleted' | 'failed' | 'errors' | 'backups'>;

/** The picker's text for a program: its name, a space, and the version when it has one. */
function pickerText(program: { name: string; version: string | null }): string {
  return `${program.name} ${program.version ? `v${program.version}` : ''}`;
}

/** When a program was uninstalled, in local time: "2026-12-14 11:05". */
export function uninstalledAtText(iso: string): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return iso;
  const two = (n: number) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}`;
}

/** A program uninstalled earlier, as the scan takes a program. */
export function entryOf(program: UninstalledProgram): SoftwareEntry {
  return {
    name: program.name,
    version: program.version,
    publisher: program.publisher,
    install_date: null,
    uninstall_string: null,
    install_location: program.install_location,
    display_icon: null,
    is_system: false,
    registry_key: program.registry_key,
    size_bytes: null,
    source: program.source,
  };
}

// The picker's values: an installed program by its registration, an uninstalled one by its record.
const installedValue = (program: SoftwareEntry) => `installed:${rowKey(program)}`;
const uninstalledValue = (program: UninstalledProgram) => `uninstalled:${program.id}`;

export function LeftoverCleaner() {
  const { request } = useNavigation();
  // Until the list comes, or when it cannot, the picker keeps its spinner.
  const { items: programs } = useLoadedList('list_software', 'Failed to load programs:');
  const { items: uninstalled, reload: reloadUninstalled } = useLoadedList('list_uninstalled', 'Failed to load uninstalled programs:');
  const [chosen, setChosen] = useLiveState('');
  const [scanned, setScanned] = useLiveState<SoftwareEntry | null>(null);
  const [result, setResult] = useLiveState<LeftoverScanResult | null>(null);
  const [selection, setSelection] = useLiveState<Selection>(new Set());
  const [scanning, setScanning] = useLiveState(false);
  const [deleting, setDeleting] = useLiveState(false);
  const [outcome, setOutcome] = useLiveState<DeleteOutcome | null>(null);
  const singleFlight = useSingleFlight();

  // Opened from the software list right after an uninstall: that program is scanned at once.
  useEffect(() => {
    if (request?.scanLeftoversOf) void scan(request.scanLeftoversOf);
  }, []);

  // The uninstalled program the current scan is of, if it is one.
  const scannedRecord =
    scanned &&
    uninstalled.find((p) => p.source === scanned.source && p.registry_key === scanned.registry_key && p.name === scanned.name);
  // Once the list of uninstalled programs comes, the program scanned on arrival is shown chosen.
  useEffect(() => {
    if (!chosen && scannedRecord) setChosen(uninstalledValue(scannedRecord));
  }, [scannedRecord]);

  // The outcome of an earlier deletion stays until the next one.
  async function scan(program: SoftwareEntry) {
    setScanning(true);
    setScanned(program);
    setResult(null);
    setSelection(new Set());
    try {
      setResult(await invoke('scan_leftovers', { entry: program }));
    } catch (error) {
      alert(`扫描失败: ${errorText(error)}`);
    } finally {
      setScanning(false);
    }
  }

  function chosenProgram(): SoftwareEntry | null {
    const installed = programs.find((p) => installedValue(p) === chosen);
    if (installed) return installed;
    const record = uninstalled.find((p) => uninstalledValue(p) === chosen);
    return record ? entryOf(record) : null;
  }

  function scanChosen() {
    const program = chosenProgram();
    if (program) void scan(program);
  }

  const chosenRecord = uninstalled.find((p) => uninstalledValue(p) === chosen);

  async function forget(record: UninstalledProgram) {
    try {
      await invoke('forget_uninstalled', { id: record.id });
    } catch (error) {
      alert(`移除失败: ${errorText(error)}`);
    }
    setChosen('');
    await reloadUninstalled();
  }

  // Deleted items stay listed until the next scan; with errors the selection stays, so the same
  // items can be tried again. An uninstalled program whose leftovers are all cleaned leaves the
  // list of uninstalled programs.
  const deleteSelected = (items: readonly LeftoverItem[]) =>
    singleFlight(async () => {
      const chosenItems = selectedEntries(items, selection);
      if (chosenItems.length === 0) return;
      if (!(await confirm(`确定要删除 ${chosenItems.length} 项残留吗？\n注册表删除前会自动备份。`))) return;
      setDeleting(true);
      try {
        const answer = await invoke('delete_leftovers', { req: { items: chosenItems } });
        setOutcome({ deleted: answer.deleted, failed: answer.failed, errors: answer.errors, backups: answer.backups });
        if (answer.errors.length === 0) {
          setSelection(new Set());
          if (scannedRecord) {
            await invoke('forget_uninstalled', { id: scannedRecord.id });
            await reloadUninstalled();
          }
        }
      } catch (error) {
        alert(`删除失败: ${errorText(error)}`);
      } finally {
        setDeleting(false);
      }
    });

  return (
    <div>
      <div class="card">
        <div class="card-title">选择要清理残留的软件</div>
        {programs.length === 0 && uninstalled.length === 0 ? (
          <Loading />
        ) : (
          <div class="search-bar">
            <select class="search-input" value={chosen} onChange={(event) => setChosen(event.currentTarget.value)}>
              <option value="">-- 选择软件 --</option>
              {uninstalled.length > 0 && (
                <optgroup label="已通过克德林卸载的软件">
                  {uninstalled.map((program) => (
                    <option key={program.id} value={uninstalledValue(program)}>
                      {`${pickerText(program)}（卸载于 ${uninstalledAtText(program.uninstalled_at)}）`}
                    </option>
                  ))}
                </optgroup>
              )}
              <optgroup label="已安装的软件">
                {programs.map((program) => (
                  <option key={installedValue(program)} value={installedValue(program)}>
                    {pickerText(program)}
                  </option>
                ))}
              </optgroup>
            </select>
            <button type="button" class="btn btn-primary" disabled={!chosen || scanning} onClick={scanChosen}>
              {scanning ? '扫描中...' : '扫描残留'}
            </button>
            {chosenRecord && (
              <button type="button" class="btn btn-secondary" onClick={() => void forget(chosenRecord)}>
                从列表中移除
              </button>
            )}
          </div>
        )}
      </div>

      {result && (
        <div class="card">
          <div class="card-title">
            「{result.software_name}」残留扫描结果
            <span class="card-title-note">
              共 {result.items.length} 项，总大小 {formatSize(result.total_size)}
            </span>
          </div>
          {result.items.length === 0 ? (
            <EmptyState icon="✅" text="未发现残留，该软件已清理干净" />
          ) : (
            <>
              <LeftoverTable items={result.items} selection={selection} onSelect={setSelection} />
              <div class="actions-below">
                <button
                  type="button"
                  class="btn btn-danger"
                  disabled={selection.size === 0 || deleting}
                  onClick={() => void deleteSelected(result.items)}
                >
                  {deleting ? '删除中...' : `删除选中 (${selection.size})`}
                </button>
              </div>
              {outcome && <DeleteOutcomeBox outcome={outcome} />}
            </>
          )}
        </div>
      )}
    </div>
  );
}

interface TableProps {
  items: readonly LeftoverItem[];
  selection: Selection;
  onSelect: (update: (selection: Selection) => Selection) => void;
}

function LeftoverTable({ items, selection, onSelect }: TableProps) {
  const positions = selectablePositions(items);
  const allSelected = positions.length > 0 && allOnPageSelected(selection, positions);
  return (
    <>
      <label class="select-all">
        <input
          type="checkbox"
          checked={allSelected}
          onChange={() => onSelect((s) => toggledPage(s, positions))}
        />
        <span>全选</span>
      </label>
      <div class="table-container">
        <table>
          <thead>
            <tr>
              <th class="col-check" />
              <th>类型</th>
              <th>路径/项</th>
              <th>大小</th>
              <th>风险</th>
              <th>可信度</th>
              <th>说明</th>
            </tr>
          </thead>
          <tbody>
            {items.map((item, index) => {
              const risk = RISKS[item.risk];
              const confidence = item.confidence ? CONFIDENCES[item.confidence] : undefined;
              const reasons = item.reasons ?? [];
              return (
                // By position: the same path may be found twice, and the selection holds positions.
                <tr key={index}>
                  <td>
                    <input
                      type="checkbox"
                      checked={selection.has(index)}
                      onChange={(event) => {
                        const checked = event.currentTarget.checked;
                        onSelect((s) => toggled(s, index, checked));
                      }}
                    />
                  </td>
                  <td class="nowrap">
                    <span class="badge badge-free">{CATEGORY_LABELS[item.category] ?? item.category}</span>
                  </td>
                  <td class="mono">
                    <PathText text={item.path} />
                  </td>
                  <td class="nowrap">{formatSize(item.size_bytes)}</td>
                  <td class="nowrap">
                    {/* The back end reads risk back as free text; anything else is shown as it is. */}
                    <span class={`badge ${risk?.badge ?? 'badge-free'}`}>{risk?.label ?? item.risk}</span>
                  </td>
                  <td class="nowrap">
                    {item.confidence ? (
                      <span class={`badge ${confidence?.badge ?? 'badge-free'}`} title={reasons.join('\n')}>
                        {confidence?.label ?? item.confidence}
                      </span>
                    ) : (
                      '-'
                    )}
                  </td>
                  <td class="detail">
                    {item.program_installed && <span class="badge badge-warning installed-mark">程序仍已安装</span>}
                    {reasons.length === 0 ? (
                      item.description
                    ) : (
                      <details class="reasons">
                        <summary>{item.description}</summary>
                        <ul>
                          {reasons.map((reason, i) => (
                            <li key={i}>{reason}</li>
                          ))}
                        </ul>
                      </details>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </>
  );
}

function DeleteOutcomeBox({ outcome }: { outcome: DeleteOutcome }) {
  const [restoring, setRestoring] = useLiveState('');
  const [restored, setRestored] = useLiveState<ReadonlySet<string>>(new Set());

  async function restore(path: string) {
    if (!(await confirm(`确定要恢复这份注册表备份吗？\n${path}`))) return;
    setRestoring(path);
    try {
      await invoke('restore_registry_backup', { path });
      setRestored((done) => new Set(done).add(path));
      alert('注册表已恢复');
    } catch (error) {
      alert(`恢复失败: ${errorText(error)}`);
    } finally {
      setRestoring('');
    }
  }

  return (
    <div class="result-box">
      <div class="result-line">
        <span class="badge badge-success">已删除 {outcome.deleted}</span>
        {outcome.failed > 0 && <span class="badge badge-danger">失败 {outcome.failed}</span>}
      </div>
      {outcome.errors.length > 0 && (
        <div class="result-errors">
          {outcome.errors.map((error, index) => (
            <div key={index}>{error}</div>
          ))}
        </div>
      )}
      {outcome.backups.length > 0 && (
        <div class="backups">
          <div class="backups-title">注册表备份（可导入恢复）</div>
          {outcome.backups.map((path) => (
            <div class="backup-line" key={path}>
              <span class="mono">
                <PathText text={path} />
              </span>
              <button
                type="button"
                class="btn btn-secondary btn-sm"
                disabled={restoring !== '' || restored.has(path)}
                onClick={() => void restore(path)}
              >
                {restoring === path ? '恢复中...' : restored.has(path) ? '已恢复' : '恢复'}
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
