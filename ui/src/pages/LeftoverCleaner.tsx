import { EmptyState } from '../components/EmptyState';
import { Loading } from '../components/Loading';
import { formatSize } from '../format';
import { useLiveState, useLoadedList, useSingleFlight } from '../hooks';
import { errorText, invoke } from '../invoke';
import { alert, confirm } from '../shell';
import { allOnPageSelected, selectedEntries, type Selection, toggled, toggledPage } from './softwareListLogic';
import type { DeleteResult, LeftoverCategory, LeftoverItem, LeftoverScanResult, SoftwareEntry } from '../types';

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

type DeleteOutcome = Pick<DeleteResult, 'deleted' | 'failed' | 'errors'>;

/** The picker's text for a program: its name, a space, and the version when it has one. */
function pickerText(program: SoftwareEntry): string {
  return `${program.name} ${program.version ? `v${program.version}` : ''}`;
}

export function LeftoverCleaner() {
  // Until the list comes, or when it cannot, the picker keeps its spinner.
  const { items: programs } = useLoadedList('scan_software', 'Failed to load programs:');
  const [chosen, setChosen] = useLiveState('');
  const [result, setResult] = useLiveState<LeftoverScanResult | null>(null);
  const [selection, setSelection] = useLiveState<Selection>(new Set());
  const [scanning, setScanning] = useLiveState(false);
  const [deleting, setDeleting] = useLiveState(false);
  const [outcome, setOutcome] = useLiveState<DeleteOutcome | null>(null);
  const singleFlight = useSingleFlight();

  // The outcome of an earlier deletion stays until the next one.
  async function scan(program: SoftwareEntry) {
    setScanning(true);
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

  function scanChosen() {
    // Names are unique within one listing; should two match, the first is the one scanned.
    const program = programs.find((p) => p.name === chosen);
    if (program) void scan(program);
  }

  // Deleted items stay listed until the next scan; with errors the selection stays, so the same
  // items can be tried again.
  const deleteSelected = (items: readonly LeftoverItem[]) =>
    singleFlight(async () => {
      const chosenItems = selectedEntries(items, selection);
      if (chosenItems.length === 0) return;
      if (!(await confirm(`确定要删除 ${chosenItems.length} 项残留吗？\n注册表删除前会自动备份。`))) return;
      setDeleting(true);
      try {
        const answer = await invoke('delete_leftovers', { req: { items: chosenItems } });
        setOutcome({ deleted: answer.deleted, failed: answer.failed, errors: answer.errors });
        if (answer.errors.length === 0) setSelection(new Set());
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
        {programs.length === 0 ? (
          <Loading />
        ) : (
          <div class="search-bar">
            <select class="search-input" value={chosen} onChange={(event) => setChosen(event.currentTarget.value)}>
              <option value="">-- 选择软件 --</option>
              {programs.map((program, index) => (
                <option key={index} value={program.name}>
                  {pickerText(program)}
                </option>
              ))}
            </select>
            <button type="button" class="btn btn-primary" disabled={!chosen || scanning} onClick={scanChosen}>
              {scanning ? '扫描中...' : '扫描残留'}
            </button>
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
                  <td class="mono">{item.path}</td>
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
    </div>
  );
}
