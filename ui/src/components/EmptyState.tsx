export function EmptyState({ icon, text }: { icon: string; text: string }) {
  return (
    <div class="empty-state">
      <div class="empty-state-icon">{icon}</div>
      <div>{text}</div>
    </div>
  );
}
