// What an installation added, as the install monitor shows it: entries grouped under the top
// folder they were added in, files and folders counted apart.
import { displayPath } from '../format';

export interface Addition {
  /** Below the group's top folder, relative to it. */
  path: string;
  folder: boolean;
}

export interface AdditionGroup {
  /** The folder the entries were added in, as shown. */
  top: string;
  /** The installation made the top folder itself (else it was there before). */
  added: boolean;
  entries: Addition[];
  files: number;
  /** The folders added, the top folder among them when it is new. */
  folders: number;
}

/** Orders paths and key names for reading. */
export const byPath = new Intl.Collator('zh-CN', { numeric: true, sensitivity: 'base' });

/**
 * Groups the added entries under the outermost added folder that holds them; an added file in a
 * folder that was there before is grouped under that folder. Paths compare as Windows compares
 * them (letter case aside); `folders` names which entries are folders.
 */
export function groupAdditions(addedFiles: readonly string[], folders: readonly string[]): AdditionGroup[] {
  const folderSet = new Set(folders.map((f) => displayPath(f).toLowerCase()));
  const groups = new Map<string, AdditionGroup>();
  for (const raw of addedFiles) {
    const path = displayPath(raw);
    const lower = path.toLowerCase();
    const folder = folderSet.has(lower);
    let top: string | null = null;
    // The outermost added folder above the entry, from the root down.
    for (let slash = lower.indexOf('\\'); slash >= 0; slash = lower.indexOf('\\', slash + 1)) {
      if (folderSet.has(lower.slice(0, slash))) {
        top = path.slice(0, slash);
        break;
      }
    }
    const added = top !== null || folder;
    top ??= folder ? path : path.slice(0, Math.max(0, path.lastIndexOf('\\')));
    const key = top.toLowerCase();
    let group = groups.get(key);
    if (!group) {
      group = { top, added, entries: [], files: 0, folders: 0 };
      groups.set(key, group);
    }
    if (folder) group.folders += 1;
    else group.files += 1;
    if (key !== lower) group.entries.push({ path: path.slice(top.length + 1), folder });
  }
  const sorted = [...groups.values()].sort((a, b) => byPath.compare(a.top, b.top));
  for (const group of sorted) group.entries.sort((a, b) => byPath.compare(a.path, b.path));
  return sorted;
}
