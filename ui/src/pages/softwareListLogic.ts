// Filtering, paging and selection of the software list, as plain functions of the page state.
//
// The software list's selection holds programs by their registration (rowKey), never positions:
// a search or a new scan must not move a check to another program. The leftover cleaner's holds
// positions in one scan's result, which does not change under it.

import { normalDate } from '../format';
import type { SoftwareEntry } from '../types';

export const PAGE_SIZE = 50;

export type Selection<K = number> = ReadonlySet<K>;

/** Names a row by its registration, which is unique within one scan (a name may not be). */
export function rowKey(entry: SoftwareEntry): string {
  return `${entry.source}\\${entry.registry_key}`;
}

export function filterEntries(entries: readonly SoftwareEntry[], search: string): SoftwareEntry[] {
  if (!search) return [...entries];
  const needle = search.toLowerCase();
  return entries.filter(
    (e) =>
      e.name.toLowerCase().includes(needle) ||
      (e.publisher?.toLowerCase().includes(needle) ?? false) ||
      (e.version?.toLowerCase().includes(needle) ?? false),
  );
}

export function pageCount(filteredCount: number): number {
  return Math.max(1, Math.ceil(filteredCount / PAGE_SIZE));
}

/** Position in the filtered list of the first row of a page (pages count from 1). */
export function pageStart(page: number): number {
  return (page - 1) * PAGE_SIZE;
}

export function pageRows<T>(filtered: readonly T[], page: number): T[] {
  const start = pageStart(page);
  return filtered.slice(start, start + PAGE_SIZE);
}

/** Positions in the filtered list of the rows shown on a page. */
export function pagePositions(filteredCount: number, page: number): number[] {
  const start = pageStart(page);
  const end = Math.min(start + PAGE_SIZE, filteredCount);
  return Array.from({ length: Math.max(0, end - start) }, (_, i) => start + i);
}

export function rangeText(page: number, filteredCount: number): string {
  const first = pageStart(page) + 1;
  const last = Math.min(page * PAGE_SIZE, filteredCount);
  return `第 ${first}-${last} 条，共 ${filteredCount} 条`;
}

export function pageText(page: number, filteredCount: number): string {
  return `${page} / ${pageCount(filteredCount)}`;
}

export function toggled<K>(selection: Selection<K>, key: K, checked: boolean): Set<K> {
  const next = new Set(selection);
  if (checked) next.add(key);
  else next.delete(key);
  return next;
}

/** The header check box is ticked when the page has rows and every one of them is selected. */
export function allOnPageSelected<K>(selection: Selection<K>, keys: readonly K[]): boolean {
  return keys.length > 0 && keys.every((k) => selection.has(k));
}

/**
 * A change of the header check box: when something is selected and the whole page is, the page's
 * rows are dropped; otherwise they are all added.
 */
export function toggledPage<K>(selection: Selection<K>, keys: readonly K[]): Set<K> {
  const next = new Set(selection);
  const dropPage = selection.size > 0 && keys.every((k) => selection.has(k));
  for (const k of keys) {
    if (dropPage) next.delete(k);
    else next.add(k);
  }
  return next;
}

/** The records at the selected positions, in list order; positions with no row are skipped. */
export function selectedEntries<T>(filtered: readonly T[], selection: Selection): T[] {
  return [...selection]
    .sort((a, b) => a - b)
    .filter((p) => p < filtered.length)
    .map((p) => filtered[p]);
}

/** The selected programs that the list still holds, in list order. */
export function selectedPrograms(entries: readonly SoftwareEntry[], selection: Selection<string>): SoftwareEntry[] {
  return entries.filter((e) => selection.has(rowKey(e)));
}

/** The columns the list sorts by. */
export type SortKey = 'name' | 'publisher' | 'size' | 'date';

export interface Sort {
  key: SortKey;
  descending: boolean;
}

/** A click on a column's header: that column ascending, or the other way round when it is the one. */
export function nextSort(current: Sort | null, key: SortKey): Sort {
  return current?.key === key ? { key, descending: !current.descending } : { key, descending: false };
}

const collator = new Intl.Collator('zh-CN', { numeric: true, sensitivity: 'base' });

type SortValue = string | number | null;

function sortValue(entry: SoftwareEntry, key: SortKey, sizeOf: (e: SoftwareEntry) => number | null): SortValue {
  switch (key) {
    case 'name':
      return entry.name;
    case 'publisher':
      return entry.publisher || null;
    case 'size':
      return sizeOf(entry) || null;
    case 'date':
      return normalDate(entry.install_date);
  }
}

/**
 * The entries in the order of `sort` (unchanged without one). Ties keep the received order, and
 * what has no value (no publisher, no size yet, no date) comes last in either direction.
 */
export function sortEntries(
  entries: readonly SoftwareEntry[],
  sort: Sort | null,
  sizeOf: (e: SoftwareEntry) => number | null = (e) => e.size_bytes,
): SoftwareEntry[] {
  if (!sort) return [...entries];
  const keyed = entries.map((entry, index) => ({ entry, index, value: sortValue(entry, sort.key, sizeOf) }));
  const direction = sort.descending ? -1 : 1;
  keyed.sort((a, b) => {
    if (a.value === null || b.value === null) {
      if (a.value === b.value) return a.index - b.index;
      return a.value === null ? 1 : -1;
    }
    const order =
      typeof a.value === 'number' && typeof b.value === 'number'
        ? a.value - b.value
        : collator.compare(String(a.value), String(b.value));
    return order !== 0 ? order * direction : a.index - b.index;
  });
  return keyed.map((k) => k.entry);
}
