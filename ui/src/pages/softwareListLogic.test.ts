import { describe, expect, it } from 'vitest';
import { program, programs } from '../testing/fixtures';
import {
  allOnPageSelected,
  filterEntries,
  pageCount,
  pagePositions,
  pageRows,
  pageText,
  rangeText,
  nextSort,
  selectedEntries,
  sortEntries,
  toggledPage,
  type Sort,
} from './softwareListLogic';

const many = programs;

describe('filterEntries', () => {
  const list = [
    program('Notepad Plus', { publisher: 'Northwind Traders', version: '8.6.2' }),
    program('Image Viewer', { publisher: 'Contoso Ltd', version: '2.0.0-beta' }),
    program('Archiver', { publisher: null, version: null }),
  ];
  const names = (search: string) => filterEntries(list, search).map((e) => e.name);

  it.each([
    ['', ['Notepad Plus', 'Image Viewer', 'Archiver']],
    ['viewer', ['Image Viewer']],
    ['CONTOSO', ['Image Viewer']], // publisher, other letter case
    ['wind tr', ['Notepad Plus']], // part of a publisher
    ['8.6', ['Notepad Plus']], // part of a version
    ['BETA', ['Image Viewer']],
    ['zzz', []],
  ])('%j finds %j', (search, expected) => {
    expect(names(search)).toEqual(expected);
  });

  it('keeps the received order', () => {
    const shuffled = [program('b'), program('a'), program('c')];
    expect(filterEntries(shuffled, '').map((e) => e.name)).toEqual(['b', 'a', 'c']);
  });
});

describe('paging', () => {
  it.each([
    [0, 1],
    [1, 1],
    [50, 1],
    [51, 2],
    [101, 3],
  ])('%i programs make %i pages', (count, pages) => {
    expect(pageCount(count)).toBe(pages);
  });

  it('describes a full first page and a page past the end of a shrunken list', () => {
    expect(rangeText(1, 101)).toBe('第 1-50 条，共 101 条');
    expect(pageText(1, 101)).toBe('1 / 3');
    // After a rescan left 10 programs while page 3 was shown: no rows, the numbers as computed.
    expect(pageRows(many(10), 3)).toEqual([]);
    expect(pagePositions(10, 3)).toEqual([]);
    expect(rangeText(3, 10)).toBe('第 101-10 条，共 10 条');
    expect(pageText(3, 10)).toBe('3 / 1');
  });
});

describe('selection', () => {
  const page2 = pagePositions(120, 2); // 50..99

  it('ticks the header only when the page has rows and all of them are selected', () => {
    expect(allOnPageSelected(new Set(page2), page2)).toBe(true);
    expect(allOnPageSelected(new Set(page2.slice(1)), page2)).toBe(false);
    expect(allOnPageSelected(new Set([1, 2]), [])).toBe(false);
  });

  it.each([
    ['selects the whole page when nothing is selected', [], [...page2]],
    ['completes a partly selected page, keeping other pages', [3, 60], [3, ...page2]],
    ['clears a fully selected page, keeping other pages', [3, ...page2], [3]],
  ])('header change %s', (_, before, after) => {
    const next = toggledPage(new Set(before), page2);
    expect([...next].sort((a, b) => a - b)).toEqual(after);
  });

  it('collects the rows at the selected positions in list order, skipping missing rows', () => {
    const list = many(5);
    const chosen = selectedEntries(list, new Set([4, 0, 9, 2]));
    expect(chosen.map((e) => e.name)).toEqual(['App 1', 'App 3', 'App 5']);
    expect(chosen[0]).toBe(list[0]); // the record itself, sent back unchanged
  });
});

describe('sorting', () => {
  const list = [
    program('beta', { publisher: 'Zeta', size_bytes: 300, install_date: '20240105' }),
    program('Alpha 10', { publisher: null, size_bytes: null, install_date: null }),
    program('阿里旺旺', { publisher: 'alpha', size_bytes: 20, install_date: '3/1/2023' }),
    program('Alpha 9', { publisher: 'Alpha', size_bytes: 1000, install_date: 'unknown' }),
  ];
  const names = (sort: Sort | null) => sortEntries(list, sort).map((e) => e.name);

  it.each<[Sort | null, string[]]>([
    [null, ['beta', 'Alpha 10', '阿里旺旺', 'Alpha 9']],
    // Chinese names first (by their readings), numbers within names in numeric order, letter case
    // ignored.
    [{ key: 'name', descending: false }, ['阿里旺旺', 'Alpha 9', 'Alpha 10', 'beta']],
    [{ key: 'name', descending: true }, ['beta', 'Alpha 10', 'Alpha 9', '阿里旺旺']],
    // Equal publishers keep the received order; no publisher comes last either way.
    [{ key: 'publisher', descending: false }, ['阿里旺旺', 'Alpha 9', 'beta', 'Alpha 10']],
    [{ key: 'publisher', descending: true }, ['beta', '阿里旺旺', 'Alpha 9', 'Alpha 10']],
    [{ key: 'size', descending: false }, ['阿里旺旺', 'beta', 'Alpha 9', 'Alpha 10']],
    [{ key: 'size', descending: true }, ['Alpha 9', 'beta', '阿里旺旺', 'Alpha 10']],
    // Dates in any registered form compare as dates; what is no date comes last.
    [{ key: 'date', descending: false }, ['阿里旺旺', 'beta', 'Alpha 10', 'Alpha 9']],
    [{ key: 'date', descending: true }, ['beta', '阿里旺旺', 'Alpha 10', 'Alpha 9']],
  ])('%j', (sort, expected) => {
    expect(names(sort)).toEqual(expected);
  });

  it('sorts by the sizes measured after the list came', () => {
    const measured = new Map([['Alpha 10', 5]]);
    const sizeOf = (e: (typeof list)[number]) => e.size_bytes ?? measured.get(e.name) ?? null;
    expect(sortEntries(list, { key: 'size', descending: false }, sizeOf).map((e) => e.name)).toEqual([
      'Alpha 10',
      '阿里旺旺',
      'beta',
      'Alpha 9',
    ]);
  });

  it('a click sorts ascending, the next on the same column reverses', () => {
    const first = nextSort(null, 'size');
    expect(first).toEqual({ key: 'size', descending: false });
    expect(nextSort(first, 'size')).toEqual({ key: 'size', descending: true });
    expect(nextSort(nextSort(first, 'size'), 'size')).toEqual({ key: 'size', descending: false });
    expect(nextSort(first, 'name')).toEqual({ key: 'name', descending: false });
  });
});
