/**
 * Shown instead of a page when the browser-mode server refuses the page's calls: without its
 * token every list would come back empty, which must not pass for an empty machine.
 */
export function AccessNotice() {
  return (
    <div class="empty-state access-notice" role="alert">
      <div class="empty-state-icon">🔒</div>
      <div class="access-notice-title">此地址缺少有效的访问令牌：请打开克德林启动时显示的完整地址。</div>
      <div>该地址显示在启动克德林的命令行窗口中，形如 http://127.0.0.1:端口/index.html#token=…</div>
    </div>
  );
}
