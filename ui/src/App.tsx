import { useEffect, useState } from 'preact/hooks';
import { AccessNotice } from './components/AccessNotice';
import { BusyNotice } from './components/BusyNotice';
import { DisconnectedNotice } from './components/DisconnectedNotice';
import { useAccessRefused, useConnectionLost } from './hooks';
import { NavigationContext, type PageRequest } from './navigation';
import { PAGES, type PageKey } from './pageTable';
import { getVersion } from './shell';

export function App() {
  const [current, setCurrent] = useState<PageKey>('list');
  // Set only by a page that opens another with something to do; the sidebar opens pages bare.
  const [request, setRequest] = useState<PageRequest | null>(null);
  const go = (page: PageKey, next: PageRequest | null = null) => {
    setRequest(next);
    setCurrent(page);
  };
  const [version, setVersion] = useState('');
  const refused = useAccessRefused();
  const lost = useConnectionLost();

  useEffect(() => {
    // A failed query leaves the footer at "v".
    getVersion().then(setVersion, () => {});
  }, []);

  const entry = PAGES.find((page) => page.key === current);
  const Page = entry?.component;

  return (
    <div class="app">
      <aside class="sidebar">
        <div class="sidebar-header">
          <h1>克德林 Keldrin</h1>
        </div>
        <nav class="sidebar-nav">
          {PAGES.map((page) => (
            <button
              type="button"
              key={page.key}
              class={page.key === current ? 'nav-item active' : 'nav-item'}
              aria-current={page.key === current ? 'page' : undefined}
              onClick={() => go(page.key)}
            >
              <span class="nav-icon">{page.icon}</span>
              <span>{page.label}</span>
            </button>
          ))}
        </nav>
        <div class="sidebar-footer">v{version}</div>
      </aside>
      <main class="content">
        <header class="content-header">
          <h2>{entry?.label ?? ''}</h2>
        </header>
        {!lost && <BusyNotice />}
        <div class="content-body">
          {/* Keyed by page: every switch builds the page anew, so its start actions (the software
              list, for one) run again; what must outlive a switch lives outside the page. */}
          <NavigationContext.Provider value={{ go, request }}>
            {refused ? <AccessNotice /> : lost ? <DisconnectedNotice /> : Page && <Page key={current} />}
          </NavigationContext.Provider>
        </div>
      </main>
    </div>
  );
}
