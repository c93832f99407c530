import { describe, expect, it } from 'vitest';
import { displayPath, formatDate, formatSize } from './format';

describe('formatSize', () => {
  it.each([
    [null, '-'],
    [undefined, '-'],
    [0, '-'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'], // still below 1 MB: the unit follows the count, not the rounding
    [1048576, '1.0 MB'],
    [1073741823, '1024.0 MB'],
    [1073741824, '1.00 GB'],
    [2147483648, '2.00 GB'],
    [5 * 1024 ** 4, '5120.00 GB'], // no unit above GB
  ])('%s bytes -> %s', (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });
});

describe('dates and paths', () => {
  it.each([
    ['20230402', '2023-04-02'],
    ['2023-4-2', '2023-04-02'],
    ['2023/04/02', '2023-04-02'],
    ['4/2/2023', '2023-04-02'], // month first, as the registry's US-format dates are
    [' 20230402 ', '2023-04-02'],
    ['20231302', '20231302'], // no 13th month: shown as registered
    ['20230230', '20230230'],
    ['yesterday', 'yesterday'],
    ['', '-'],
    [null, '-'],
  ])('install date %j is shown as %s', (registered, shown) => {
    expect(formatDate(registered)).toBe(shown);
  });

  it.each([
    ['\\\\?\\C:\\Program Files\\Acme', 'C:\\Program Files\\Acme'],
    ['\\\\?\\UNC\\server\\share\\x', '\\\\server\\share\\x'],
    ['\\\\?\\unc\\server\\share', '\\\\server\\share'],
    ['C:\\plain', 'C:\\plain'],
    ['\\\\server\\share', '\\\\server\\share'],
  ])('%s is shown as %s', (path, shown) => {
    expect(displayPath(path)).toBe(shown);
  });
});
