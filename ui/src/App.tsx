import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { AccessNotice } from './components/AccessNotice';
import { useAccessRefused } from './hooks';
import { NAV_ENTRIES, type PageKey } from './nav';
import { InstallMonitor } from './pages/InstallMonitor';
import { LeftoverCleaner } from './pages/LeftoverCleaner';
import { Settings } from './pages/Settings';
import { SoftwareList } from './pages/SoftwareList';
import { StartupManager } from './pages/StartupManager';
import { getVersion } from './shell';

// Pages not listed here have no body yet.
const PAGES: Partial<Record<PageKey, ComponentType>> = {
  list: SoftwareList,
  cleaner: LeftoverCleaner,
  monitor: InstallMonitor,
  startup: StartupManager,
  settings: Settings,
};

export function App() {
  const [current, setCurrent] = useState<PageKey>('list');
  const [version, setVersion] = useState('');
  const refused = useAccessRefused();

  useEffect(() => {
    // A failed query leaves the footer at "v".
    getVersion().then(setVersion, () => {});
  }, []);

  const Page = PAGES[current];
  const label = NAV_ENTRIES.find((entry) => entry.key === current)?.label ?? '';

  return (
    <div class="app">
      <aside class="sidebar">
        <div class="sidebar-header">
          <h1>克德林 Keldrin</h1>
        </div>
        <nav class="sidebar-nav">
          {NAV_ENTRIES.map((entry) => (
            <button
              type="button"
              key={entry.key}
              class={entry.key === current ? 'nav-item active' : 'nav-item'}
              aria-current={entry.key === current ? 'page' : undefined}
              onClick={() => setCurrent(entry.key)}
            >
              <span class="nav-icon">{entry.icon}</span>
              <span>{entry.label}</span>
            </button>
          ))}
        </nav>
        <div class="sidebar-footer">v{version}</div>
      </aside>
      <main class="content">
        <header class="content-header">
          <h2>{label}</h2>
        </header>
        <div class="content-body">
          {/* Keyed by page: every switch builds the page anew, so its state starts empty and
              its start actions (the software scan, for one) run again. */}
          {refused ? <AccessNotice /> : Page && <Page key={current} />}
        </div>
      </main>
    </div>
  );
}
