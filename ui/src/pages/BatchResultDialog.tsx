import { useEffect } from 'preact/hooks';
import { Loading } from '../components/Loading';
import type { BatchUninstallResult } from '../types';

interface Props {
  /** null while the batch is still running, or after it failed. */
  result: BatchUninstallResult | null;
  onClose: () => void;
}

export function BatchResultDialog({ result, onClose }: Props) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);

  return (
    <div
      class="modal-overlay"
      onClick={(event) => {
        // Only a click on the dimmed backdrop closes; clicks inside the dialog bubble up here too.
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div class="modal" role="dialog" aria-modal="true" aria-labelledby="batch-result-title">
        <div class="modal-title" id="batch-result-title">
          批量卸载结果
        </div>
        {result ? <Outcome result={result} /> : <Loading text="正在执行批量卸载..." />}
        <div class="modal-actions">
          <button type="button" class="btn btn-secondary" onClick={onClose}>
            关闭
          </button>
        </div>
      </div>
    </div>
  );
}

function Outcome({ result }: { result: BatchUninstallResult }) {
  return (
    <>
      <div class="batch-summary">
        <span class="badge badge-success">成功 {result.succeeded}</span>
        {result.failed > 0 && <span class="badge badge-danger">失败 {result.failed}</span>}
        <span class="batch-total">共 {result.total} 款</span>
      </div>
      <div class="table-container">
        <table>
          <thead>
            <tr>
              <th>软件</th>
              <th>结果</th>
              <th>详情</th>
            </tr>
          </thead>
          <tbody>
            {/* By position: the answer has one result per entry sent, and names may repeat. */}
            {result.results.map((item, index) => (
              <tr key={index}>
                <td>{item.name}</td>
                <td>
                  <span class={`badge ${item.success ? 'badge-success' : 'badge-danger'}`}>
                    {item.success ? '成功' : '失败'}
                  </span>
                </td>
                <td class="batch-detail">{item.message}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}
