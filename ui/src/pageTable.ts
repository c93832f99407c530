// The pages in sidebar order: each with its key, its label (also the content header) and icon.
import type { ComponentType } from 'preact';
import { InstallMonitor } from './pages/InstallMonitor';
import { LeftoverCleaner } from './pages/LeftoverCleaner';
import { Settings } from './pages/Settings';
import { SoftwareList } from './pages/SoftwareList';
import { StartupManager } from './pages/StartupManager';

export interface PageEntry {
  key: string;
  label: string;
  icon: string;
  component: ComponentType;
}

export const PAGES = [
  { key: 'list', label: '软件列表', icon: '\u{1F4E6}', component: SoftwareList },
  { key: 'cleaner', label: '残留清理', icon: '\u{1F9F9}', component: LeftoverCleaner },
  { key: 'monitor', label: '监视安装', icon: '\u{1F4CB}', component: InstallMonitor },
  { key: 'startup', label: '启动项管理', icon: '\u26A1', component: StartupManager },
  { key: 'settings', label: '设置', icon: '\u2699\uFE0F', component: Settings },
] as const satisfies readonly PageEntry[];

export type PageKey = (typeof PAGES)[number]['key'];
