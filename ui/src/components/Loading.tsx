/** A busy block: the spinner, with its text below when there is one. */
export function Loading({ text }: { text?: string }) {
  return (
    <div class="loading" role="status">
      <div class="spinner" />
      {text && <div class="loading-text">{text}</div>}
    </div>
  );
}
