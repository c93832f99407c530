// The sidebar's entries, in display order.

export type PageKey = 'list' | 'cleaner' | 'monitor' | 'startup' | 'settings';

export interface NavEntry {
  key: PageKey;
  label: string;
  icon: string;
}

export const NAV_ENTRIES: readonly NavEntry[] = [
  { key: 'list', label: '软件列表', icon: '\u{1F4E6}' },
  { key: 'cleaner', label: '残留清理', icon: '\u{1F9F9}' },
  { key: 'monitor', label: '监视安装', icon: '\u{1F4CB}' },
  { key: 'startup', label: '启动项管理', icon: '\u26A1' },
  { key: 'settings', label: '设置', icon: '\u2699\uFE0F' },
];
