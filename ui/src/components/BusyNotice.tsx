import { useEffect, useState } from 'preact/hooks';
import { onPendingCommands, pendingCommandCount, shellOp } from '../invoke';

/** What the host says it runs (shell operation "status"). */
export interface HostStatus {
  running: { command: string; detail: string; seconds: number } | null;
  waiting: number;
}

// A call answered within this long needs no word; a longer one (an uninstaller waiting for its
// user, a large scan) gets the notice, refreshed this often.
export const NOTICE_DELAY_MS = 1500;
export const REFRESH_MS = 1000;

/** The running command in words. */
export function describeCommand(command: string, detail: string): string {
  switch (command) {
    case 'scan_software':
      return '扫描已安装软件';
    case 'list_software':
      return '读取已安装软件列表';
    case 'measure_sizes':
      return '计算软件大小';
    case 'get_program_icon':
    case 'get_icon_base64':
      return '读取程序图标';
    case 'uninstall_software':
      return `卸载「${detail}」`;
    case 'batch_uninstall':
      return `批量卸载（${detail} 款）`;
    case 'scan_leftovers':
      return `扫描「${detail}」的残留`;
    case 'delete_leftovers':
      return `删除残留（${detail} 项）`;
    case 'deep_scan_orphans':
      return '扫描孤立注册表项';
    case 'scan_startup':
      return '扫描启动项';
    case 'toggle_startup':
      return `切换启动项「${detail}」`;
    case 'monitor_take_snapshot':
      return '获取系统快照';
    case 'monitor_compute_diff':
      return '计算差异';
    case 'monitor_restore':
    case 'monitor_undo':
      return '还原安装变更';
    case 'monitor_begin':
      return '获取安装前快照';
    case 'monitor_finish':
      return '获取安装后快照并计算差异';
    default:
      return command;
  }
}

/**
 * Says what the back end is busy with while the page waits long for an answer. The page stays
 * usable meanwhile; what it asks for next waits its turn, and this says why.
 */
export function BusyNotice() {
  const [pending, setPending] = useState(pendingCommandCount);
  const [status, setStatus] = useState<HostStatus | null>(null);

  useEffect(() => onPendingCommands(setPending), []);

  useEffect(() => {
    if (pending === 0) {
      setStatus(null);
      return;
    }
    let stopped = false;
    let timer: ReturnType<typeof setTimeout>;
    const ask = () => {
      shellOp<HostStatus>('status').then(
        (next) => {
          if (stopped) return;
          setStatus(next);
          timer = setTimeout(ask, REFRESH_MS);
        },
        () => {
          if (!stopped) timer = setTimeout(ask, REFRESH_MS);
        },
      );
    };
    timer = setTimeout(ask, NOTICE_DELAY_MS);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [pending > 0]);

  if (pending === 0 || !status?.running) return null;
  const { command, detail, seconds } = status.running;
  return (
    <div class="busy-notice" role="status">
      <span class="spinner busy-notice-spinner" />
      <span>
        后台正在执行：{describeCommand(command, detail)}（已 {seconds} 秒）
        {status.waiting > 0 ? `，另有 ${status.waiting} 项排队等待` : ''}。在它结束之前，新的操作会排队等待。
      </span>
    </div>
  );
}
