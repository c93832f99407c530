import { describe, expect, it } from 'vitest';
import { formatSize } from './format';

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
