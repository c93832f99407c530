/**
 * Shown instead of a page while the host is gone: a list on screen would pass for current, and
 * every action would fail. The page comes back by itself when the host answers again.
 */
export function DisconnectedNotice() {
  return (
    <div class="empty-state disconnected-notice" role="alert">
      <div class="empty-state-icon">⚠️</div>
      <div class="access-notice-title">与克德林的连接已断开</div>
      <div>克德林已退出或无法访问。请重新启动克德林，并打开它显示的新地址。</div>
    </div>
  );
}
