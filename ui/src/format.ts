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

const pad = (n: number) => String(n).padStart(2, '0');

function isDate(year: number, month: number, day: number): boolean {
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

/**
 * An install date as registered, as 2023-04-02: installers write 20230402 (the usual form),
 * 2023-4-2, 2023/04/02 or 4/2/2023 (month first). Anything else is shown as it is; null when
 * there is none or it is no real date, for sorting.
 */
export function normalDate(text: string | null | undefined): string | null {
  if (!text) return null;
  const trimmed = text.trim();
  let parts: [number, number, number] | null = null;
  let match = /^(\d{4})(\d{2})(\d{2})$/.exec(trimmed) ?? /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$/.exec(trimmed);
  if (match) parts = [Number(match[1]), Number(match[2]), Number(match[3])];
  else if ((match = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(trimmed))) {
    parts = [Number(match[3]), Number(match[1]), Number(match[2])];
  }
  if (!parts || !isDate(...parts)) return null;
  return `${parts[0]}-${pad(parts[1])}-${pad(parts[2])}`;
}

/** The install date as shown: normalised when it is a date, else as registered, "-" when absent. */
export function formatDate(text: string | null | undefined): string {
  return normalDate(text) ?? (text || '-');
}

/** A moment the back end wrote (ISO 8601, UTC) in the user's local time, to the minute. */
export function formatLocalTime(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}`
  );
}

/**
 * A path as people write it: without the extended-length prefix that canonical paths carry
 * ("\\?\C:\x" is C:\x, "\\?\UNC\server\share" is \\server\share).
 */
export function displayPath(path: string): string {
  if (/^\\\\\?\\UNC\\/i.test(path)) return `\\\\${path.slice(8)}`;
  if (path.startsWith('\\\\?\\')) return path.slice(4);
  return path;
}
