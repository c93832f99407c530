const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

/** Byte count as shown in tables; a missing or zero count is "-". */
export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return '-';
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${(bytes / GB).toFixed(2)} GB`;
}
