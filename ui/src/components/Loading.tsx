/** A busy block: the spinner with its text below. */
export function Loading({ text }: { text: string }) {
  return (
    <div class="loading" role="status">
      <div class="spinner" />
      <div class="loading-text">{text}</div>
    </div>
  );
}
