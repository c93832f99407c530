import { useRef } from 'preact/hooks';
import { EmptyState } from '../components/EmptyState';
import { Loading } from '../components/Loading';
import { useLiveState, useLoadedList } from '../hooks';
import { errorText, invoke } from '../invoke';
import { alert } from '../shell';
import type { StartupItem, StartupSource } from '../types';

const SOURCE_LABELS: Record<StartupSource, string> = {
  registry: '注册表',
  startup_folder: '启动文件夹',
  service: '服务',
};

const SOURCES = Object.keys(SOURCE_LABELS) as StartupSource[];

/** An item is named by its name and where it lives: the same name can start from two places. */
const itemKey = (item: StartupItem) => `${item.name}\n${item.location}`;

export function StartupManager() {
  const { items, setItems, loading, reload: load } = useLoadedList('scan_startup', 'Failed to scan startup items:');
  const [filter, setFilter] = useLiveState<StartupSource | ''>('');
  const [toggling, setToggling] = useLiveState<ReadonlySet<string>>(new Set());
  // Checked before any re-render, so the second click of a double click is not a second toggle
  // that the back end would refuse as changing nothing.
  const togglingNow = useRef(new Set<string>());

  function markToggling(key: string, on: boolean) {
    if (on) togglingNow.current.add(key);
    else togglingNow.current.delete(key);
    setToggling(new Set(togglingNow.current));
  }

  // The list is not scanned again: the item takes the state it was switched to.
  async function toggle(item: StartupItem) {
    const key = itemKey(item);
    if (togglingNow.current.has(key)) return;
    markToggling(key, true);
    const enabled = !item.enabled;
    try {
      await invoke('toggle_startup', { req: { name: item.name, location: item.location, enabled } });
      setItems((list) => list.map((i) => (itemKey(i) === key ? { ...i, enabled } : i)));
    } catch (error) {
      alert(`操作失败: ${errorText(error)}`);
    } finally {
      markToggling(key, false);
    }
  }

  const shown = filter ? items.filter((item) => item.source === filter) : items;

  return (
    <div>
      <div class="search-bar">
        <select
          class="search-input"
          value={filter}
          onChange={(event) => setFilter(event.currentTarget.value as StartupSource | '')}
        >
          <option value="">全部来源</option>
          {SOURCES.map((source) => (
            <option key={source} value={source}>
              {SOURCE_LABELS[source]}
            </option>
          ))}
        </select>
        <button type="button" class="btn btn-secondary btn-sm" disabled={loading} onClick={() => void load()}>
          {loading ? '加载中...' : '刷新'}
        </button>
      </div>

      {loading ? (
        <Loading />
      ) : items.length === 0 ? (
        <EmptyState icon="⚡" text="未发现启动项" />
      ) : (
        <div class="table-container">
          <table>
            <thead>
              <tr>
                <th>名称</th>
                <th>来源</th>
                <th>命令/路径</th>
                <th>状态</th>
                <th>操作</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((item) => (
                <tr key={itemKey(item)}>
                  <td>
                    {item.name}
                    {item.program_missing && (
                      <span class="badge badge-warning missing-mark" title="命令所指的程序文件不存在">
                        文件不存在
                      </span>
                    )}
                  </td>
                  <td class="nowrap">
                    <span class="badge badge-free">{SOURCE_LABELS[item.source] ?? item.source}</span>
                  </td>
                  <td class="command-cell" title={item.command}>
                    <div class="command-text">{item.command}</div>
                  </td>
                  <td class="nowrap">
                    {item.enabled ? (
                      <span class="badge badge-success">已启用</span>
                    ) : (
                      <span class="badge badge-danger">已禁用</span>
                    )}
                  </td>
                  <td>
                    <button
                      type="button"
                      class={`btn btn-sm ${item.enabled ? 'btn-danger' : 'btn-primary'}`}
                      disabled={toggling.has(itemKey(item))}
                      onClick={() => void toggle(item)}
                    >
                      {item.enabled ? '禁用' : '启用'}
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
