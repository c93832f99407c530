import { describe, expect, it } from 'vitest';
import { groupAdditions } from './monitorLogic';

describe('groupAdditions', () => {
  it('groups entries under the outermost added folder, files and folders counted apart', () => {
    const files = [
      '\\\\?\\C:\\Program Files\\Acme\\bin\\acme.exe',
      '\\\\?\\C:\\Program Files\\Acme',
      '\\\\?\\C:\\Users\\u\\AppData\\Roaming\\Acme\\settings.json',
      '\\\\?\\C:\\Program Files\\Acme\\bin',
      '\\\\?\\C:\\Program Files\\Acme\\readme.txt',
      '\\\\?\\C:\\Users\\u\\AppData\\Roaming\\Acme',
      // Added into a folder that was there before: grouped under that folder.
      '\\\\?\\C:\\ProgramData\\acme.log',
      '\\\\?\\C:\\ProgramData\\acme.ini',
      // An empty folder of its own.
      '\\\\?\\C:\\ProgramData\\Acme Cache',
    ];
    const folders = [
      '\\\\?\\C:\\Program Files\\Acme',
      '\\\\?\\C:\\Program Files\\Acme\\bin',
      '\\\\?\\C:\\Users\\u\\AppData\\Roaming\\Acme',
      '\\\\?\\C:\\ProgramData\\Acme Cache',
    ];
    expect(groupAdditions(files, folders)).toEqual([
      {
        top: 'C:\\Program Files\\Acme',
        added: true,
        entries: [
          { path: 'bin', folder: true },
          { path: 'bin\\acme.exe', folder: false },
          { path: 'readme.txt', folder: false },
        ],
        files: 2,
        folders: 2,
      },
      {
        top: 'C:\\ProgramData',
        added: false,
        entries: [
          { path: 'acme.ini', folder: false },
          { path: 'acme.log', folder: false },
        ],
        files: 2,
        folders: 0,
      },
      { top: 'C:\\ProgramData\\Acme Cache', added: true, entries: [], files: 0, folders: 1 },
      {
        top: 'C:\\Users\\u\\AppData\\Roaming\\Acme',
        added: true,
        entries: [{ path: 'settings.json', folder: false }],
        files: 1,
        folders: 1,
      },
    ]);
  });

  it('compares paths as Windows does and shows network paths without their prefix', () => {
    const groups = groupAdditions(
      ['\\\\?\\C:\\Program Files\\ACME\\a.dll', '\\\\?\\UNC\\server\\share\\x\\y.txt'],
      ['\\\\?\\C:\\Program Files\\Acme'],
    );
    expect(groups.map((g) => [g.top, g.added, g.entries.map((e) => e.path)])).toEqual([
      ['\\\\server\\share\\x', false, ['y.txt']],
      ['C:\\Program Files\\ACME', true, ['a.dll']],
    ]);
  });

  it('has no groups for no additions', () => {
    expect(groupAdditions([], [])).toEqual([]);
  });
});
