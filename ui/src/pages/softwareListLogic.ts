// Filtering, paging and selection of the software list, as plain functions of the page state.
//
// The selection holds positions in the filtered list, not programs: searching, paging and
// rescanning leave it as it is, and a batch sends whatever rows sit at those positions now.

import type { SoftwareEntry } from '../types';

export const PAGE_SIZE = 50;

export type Selection = ReadonlySet<number>;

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

export function toggled(selection: Selection, position: number, checked: boolean): Set<number> {
  const next = new Set(selection);
  if (checked) next.add(position);
  else next.delete(position);
  return next;
}

/** The header check box is ticked when the page has rows and every one of them is selected. */
export function allOnPageSelected(selection: Selection, positions: readonly number[]): boolean {
  return positions.length > 0 && positions.every((p) => selection.has(p));
}

/**
 * A change of the header check box: when something is selected and the whole page is, the page's
 * positions are dropped; otherwise they are all added.
 */
export function toggledPage(selection: Selection, positions: readonly number[]): Set<number> {
  const next = new Set(selection);
  const dropPage = selection.size > 0 && positions.every((p) => selection.has(p));
  for (const p of positions) {
    if (dropPage) next.delete(p);
    else next.add(p);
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
